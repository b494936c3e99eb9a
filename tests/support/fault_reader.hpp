// A damaged medium at the reader seam: a zephin::Reader over bytes in
// memory or an open file whose reads misbehave at a chosen offset, as a bad
// sector, an interrupted call or a file that shrinks do. Every read of the
// library goes through this seam, so the library cannot tell it from the
// system's own reads.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "zephin/zephin.hpp"

namespace fixture {

struct FaultReader {
    enum class Kind : std::uint8_t {
        fails,             // every read that covers byte `at` fails with `error`
        interrupted_once,  // the first read that covers `at` fails with EINTR
        ends_early,        // the data ends at `at`: a short read, then 0
    };

    zephin::Reader inner;
    std::int64_t at;
    Kind kind = Kind::fails;
    int error = EIO;
    int reads = 0;       // calls of the reader so far
    int interrupts = 0;  // EINTR failures given

    zephin::Reader reader() { return {this, &read_at, inner.size}; }

    static std::int64_t read_at(void* context, std::uint8_t* dst, std::size_t count,
                                std::int64_t offset, int* error) {
        auto& self = *static_cast<FaultReader*>(context);
        ++self.reads;
        const bool covers =
            offset <= self.at && self.at < offset + static_cast<std::int64_t>(count);
        switch (self.kind) {
            case Kind::fails:
                if (covers) {
                    *error = self.error;
                    return -1;
                }
                break;
            case Kind::interrupted_once:
                if (covers && self.interrupts == 0) {
                    ++self.interrupts;
                    *error = EINTR;
                    return -1;
                }
                break;
            case Kind::ends_early:
                if (offset >= self.at) return 0;
                if (covers) count = static_cast<std::size_t>(self.at - offset);
                break;
        }
        return self.inner.read_at(self.inner.context, dst, count, offset, error);
    }
};

}  // namespace fixture
