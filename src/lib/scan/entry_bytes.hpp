// An archive entry streamed through: its bytes arrive once, in order, and
// only its first `head_size` and last `tail_size` bytes are kept. The image
// reader asks for the header at the start and for the record and the
// extension blocks before the end, so an entry of any size is read in a
// fixed amount of memory; a read of a byte that was not kept fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "zephin/zephin.hpp"

namespace zephin::scan {

class EntryBytes {
  public:
    // The header, a Targa record after it, and the reader's first window.
    static constexpr std::size_t head_size = 4096;
    // The record lies within 880 bytes of the end, the padding after a
    // GIF's trailer within 1 KiB; FRACTINT's extension blocks before the
    // record take a few KiB at most.
    static constexpr std::size_t tail_size = 256 * 1024;

    // Forgets the entry, for the next one.
    void clear() {
        size_ = 0;
        head_len_ = 0;
        missed_ = false;
    }
    // Adds the next bytes of the entry.
    void add(std::span<const std::uint8_t> bytes);
    // Adds `count` zero bytes (a hole in a sparse entry).
    void add_zeros(std::uint64_t count);
    std::uint64_t size() const { return size_; }
    // A reader of the entry as added so far.
    zephin::Reader reader();
    // True once a read asked for a byte between the head and the tail.
    bool missed() const { return missed_; }

  private:
    static std::int64_t read_at(void* context, std::uint8_t* dst, std::size_t count,
                                std::int64_t offset, int* error);
    void add_to_tail(std::span<const std::uint8_t> bytes);

    std::uint64_t size_ = 0;
    std::size_t head_len_ = 0;
    std::array<std::uint8_t, head_size> head_{};
    // The last bytes, a ring: the byte at offset p is at p % tail_size.
    std::array<std::uint8_t, tail_size> tail_{};
    bool missed_ = false;
};

}  // namespace zephin::scan
