#include "scan/scanner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include "scan/archive.hpp"
#include "scan/walk.hpp"

#if defined(ZEPHIN_SCAN_THREADS)
#include <condition_variable>
#include <mutex>
#include <vector>
#if defined(_WIN32)
#include <thread>
#else
#include <pthread.h>
#endif
#endif

namespace zephin::scan {

namespace {

// Reads the file `name`; a name with a NUL in it (possible in a line of
// standard input) names no file: opening it would open the file named by
// its first part.
Result read_named(const std::string& name) {
    if (name.find('\0') == std::string::npos) return read_file(name.c_str());
    Result result;
    result.status = Status::not_found;
    result.error = ENOENT;
    return result;
}

// The one entry of a compressed file: its name without the folder and
// without the compression's ending ("mandel.gif" of "dir/mandel.gif.gz").
std::string single_entry(const std::string& path) {
#if defined(_WIN32)
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name.resize(name.size() - compression_ending(name).size());
    return name;
}

// What reading a target begins with, apart from its archive: the read of
// the file as an image, and whether it is to be read as an archive or as
// one compressed file after that. Safe in any thread.
struct Prepared {
    std::optional<Result> result;
    bool archive = false;
    bool compressed = false;
};

Prepared prepare(const Target& target) {
    Prepared p;
    switch (target.kind) {
        case Kind::archive:
            p.archive = true;
            return p;
        case Kind::compressed:
            p.compressed = true;
            return p;
        case Kind::image:
            break;
        case Kind::any: {
            p.result = target.reader != nullptr ? read(*target.reader) : read_named(target.path);
            const bool unknown = p.result->status == Status::not_decodable &&
                                 p.result->image.container == Container::unknown;
            // Anything but a regular file is not read as an archive either:
            // a FIFO could block.
            if (unknown && (target.reader != nullptr || path_type(target.path) == PathType::file)) {
                p.archive = archives_supported() || is_archive_name(target.path);
                p.compressed = !compression_ending(target.path).empty();
            }
            return p;
        }
    }
    p.result = target.reader != nullptr ? read(*target.reader) : read_named(target.path);
    return p;
}

// The rows of one target, one at a time: its archive, read entry by entry,
// or its one row.
class TargetRows {
  public:
    explicit TargetRows(const Rules& rules) : rules_(rules) {}

    void start(const Target& target) { finish(target, prepare(target)); }
    // An archive's entries carry the archive's stat.
    // Goes on from what prepare() gave.
    void finish(const Target& target, Prepared&& prepared) {
        clear();
        stat_ = target.stat;
        if (prepared.archive && open_archive(target, false)) return;
        if (prepared.compressed && open_archive(target, true)) return;
        if (!prepared.result)
            prepared.result =
                target.reader != nullptr ? read(*target.reader) : read_named(target.path);
        if (rules_.mine(0))  // a file that is no archive is share 0's
            row_ = Row{target.path, std::nullopt, *prepared.result, {}, target.stat};
    }
    // Nothing more to give.
    void clear() {
        row_.reset();
        archive_.reset();
    }
    bool next(Row& row) {
        if (row_) {
            row = std::move(*row_);
            row_.reset();
            return true;
        }
        if (archive_ == nullptr || !archive_->next(row)) return false;
        row.stat = stat_;
        return true;
    }

  private:
    // Opens the target as an archive (or one compressed file): true when it
    // gives the rows.
    bool open_archive(const Target& target, bool compressed) {
        archive_ = std::make_unique<ArchiveReader>(rules_);
        const bool opened = compressed ? archive_->open_compressed(target.path, target.reader,
                                                                   single_entry(target.path))
                                       : archive_->open(target.path, target.reader);
        if (!opened) archive_.reset();
        return opened;
    }

    const Rules& rules_;
    std::optional<Row> row_;
    std::unique_ptr<ArchiveReader> archive_;
    Stat stat_;
};

#if defined(ZEPHIN_SCAN_THREADS)

// A reading thread, on a stack of its own size: the default (the stack
// limit, 8 MiB on Linux) counts in full against a limit of a process's
// data, and a reading thread needs a small part of it.
class Thread {
  public:
    template <typename Work>
    explicit Thread(Work work) : work_(std::move(work)) {
#if defined(_WIN32)
        thread_ = std::thread([this] { work_(); });
        started_ = true;
#else
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, std::size_t{256} << 10);
        started_ = pthread_create(&thread_, &attr, &Thread::run, this) == 0;
        pthread_attr_destroy(&attr);
#endif
    }
    ~Thread() {
        join();
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool started() const {
        return started_;
    }
    void join() {
        if (!started_) return;
        started_ = false;
#if defined(_WIN32)
        thread_.join();
#else
        pthread_join(thread_, nullptr);
#endif
    }

  private:
#if !defined(_WIN32)
    static void* run(void* self) {
        static_cast<Thread*>(self)->work_();
        return nullptr;
    }
    pthread_t thread_{};
#else
    std::thread thread_;
#endif
    std::function<void()> work_;
    bool started_ = false;
};

// Worker threads read the items queued in a fixed ring of slots, each the
// read of one file as an image, and the thread that owns the pool takes
// them back in the order the items went in: where each open and read
// waits, the waits overlap. An archive is read by the owner, entry by
// entry, when its turn comes, each row handed on as it is made, while the
// threads read the files after it: one archive is open at a time, and at
// most slots_per_job items wait for each thread.
class Pool {
  public:
    static constexpr std::size_t slots_per_job = 4;

    Pool(int jobs)
        : size_(static_cast<std::size_t>(jobs) * slots_per_job),
          slots_(std::make_unique<Slot[]>(size_)) {
        threads_.reserve(static_cast<std::size_t>(jobs));
        for (int i = 0; i < jobs; ++i) {
            threads_.push_back(std::make_unique<Thread>([this] { work(); }));
            if (!threads_.back()->started()) {
                threads_.pop_back();
                break;
            }
        }
    }
    ~Pool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_to_do_.notify_all();
        threads_.clear();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // No thread could be started: the owner reads on alone.
    bool idle() const { return threads_.empty(); }
    bool full() const { return tail_ - head_ == size_; }
    bool empty() const { return tail_ == head_; }

    void push(Item&& item) {
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = slots_[tail_ % size_];
            slot.item = std::move(item);
            slot.prepared = Prepared{};
            slot.ready = false;
            ++tail_;
        }
        work_to_do_.notify_one();
    }
    // Waits for the oldest item's read; it stays valid until pop().
    struct Done {
        Item& item;
        Prepared& prepared;
    };
    Done front() {
        Slot& slot = slots_[head_ % size_];
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return slot.ready; });
        return {slot.item, slot.prepared};
    }
    void pop() {
        const std::lock_guard lock(mutex_);
        ++head_;
    }

  private:
    struct Slot {
        Item item;
        Prepared prepared;
        bool ready = false;
    };

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_to_do_.wait(lock, [&] { return stopping_ || next_read_ < tail_; });
            if (stopping_) return;
            const std::size_t index = next_read_++;
            Slot& slot = slots_[index % size_];
            // The owner neither reuses nor reads this slot before it is
            // ready.
            lock.unlock();
            if (!slot.item.row) slot.prepared = prepare(slot.item.target);
            lock.lock();
            slot.ready = true;
            if (index == head_) ready_.notify_one();
        }
    }

    std::size_t size_;
    std::unique_ptr<Slot[]> slots_;
    std::vector<std::unique_ptr<Thread>> threads_;
    std::mutex mutex_;
    std::condition_variable work_to_do_;  // an item was queued, or the pool ends
    std::condition_variable ready_;       // a read has ended
    // Counters of items, not wrapped: the slot of item i is i % size_.
    std::size_t head_ = 0;       // the oldest item not yet taken back
    std::size_t tail_ = 0;       // the next item to be queued
    std::size_t next_read_ = 0;  // the next item a thread takes up
    bool stopping_ = false;
};

#endif

}  // namespace

struct Scanner::State {
    explicit State(const Options& o) : options(o), current(options.rules) {
        options.jobs = std::clamp(options.jobs, 0, max_jobs);
#if defined(ZEPHIN_SCAN_THREADS)
        if (options.jobs > 1) start_pool(options.jobs);
#else
        options.jobs = 1;
#endif
    }

    // The next item: of the folder being walked, else the next name; a
    // file the check passes over is not one.
    bool next_item(Item& item) {
        while (next_found(item)) {
            if (item.row || !options.check || item.target.reader != nullptr) return true;
            if (!file_stat(item.target.path, item.target.stat)) return true;
            if (options.check(item.target.path, item.target.stat)) return true;
        }
        return false;
    }
    bool next_found(Item& item) {
        for (;;) {
            item.row.reset();
            if (walk) {
                if (walk->next(item)) return true;
                walk.reset();
            }
            if (reader_target) {
                item.target = *reader_target;
                reader_target.reset();
                return true;
            }
            std::string name;
            if (!names || !names(name)) return false;
            if (name.find('\0') == std::string::npos && path_type(name) == PathType::folder) {
                walk.emplace(std::move(name), options.rules);
                continue;
            }
            item.target = Target{std::move(name), Kind::any, nullptr, {}};
            return true;
        }
    }

    // One at a time: the rows of each item in turn, the reads timed while
    // the jobs are automatic.
    bool next_alone(Row& row) {
        for (;;) {
            if (reading) {
                if (current.next(row)) {
                    // The clock is read only while it decides (a build
                    // without threads has no clock to read: the page).
                    if (options.jobs == 0) {
                        const auto now = std::chrono::steady_clock::now();
                        if (slow.note(now - started)) prove_slow = true;
                        started = now;
                    }
                    return true;
                }
                reading = false;
#if defined(ZEPHIN_SCAN_THREADS)
                if (prove_slow) {
                    start_pool(automatic_jobs);
                    if (pool) return false;
                }
#endif
            }
            Item item;
            if (!next_item(item)) return false;
            if (item.row) {
                row = std::move(*item.row);
                return true;
            }
            if (options.jobs == 0) started = std::chrono::steady_clock::now();
            current.start(item.target);
            reading = true;
        }
    }

    Options options;
    NameSource names;
    std::optional<Target> reader_target;
    std::optional<FolderWalk> walk;
    TargetRows current;
    bool reading = false;
    // While the jobs are automatic: the slow reads in a row, and whether
    // they proved the reads slow (threads start after the current target).
    SlowReads slow;
    bool prove_slow = false;
    std::chrono::steady_clock::time_point started{};
    bool more = true;  // names or a walk may give more items

#if defined(ZEPHIN_SCAN_THREADS)
    void start_pool(int jobs) {
        pool = std::make_unique<Pool>(jobs);
        if (pool->idle()) pool.reset();
        prove_slow = false;
        options.jobs = jobs;
    }
    bool next_pooled(Row& row) {
        for (;;) {
            if (reading) {
                if (current.next(row)) return true;
                reading = false;
                pool->pop();
            }
            while (more && !pool->full()) {
                Item item;
                if (!next_item(item)) {
                    more = false;
                    break;
                }
                pool->push(std::move(item));
            }
            if (pool->empty()) return false;
            const Pool::Done done = pool->front();
            if (done.item.row) {
                row = std::move(*done.item.row);
                pool->pop();
                return true;
            }
            current.finish(done.item.target, std::move(done.prepared));
            reading = true;
        }
    }
    std::unique_ptr<Pool> pool;
#endif
};

Scanner::Scanner(NameSource names, const Options& options)
    : state_(std::make_unique<State>(options)) {
    state_->names = std::move(names);
}

// One file is one item: read by the thread that asks for the rows, so that
// the reader is called from that thread alone.
Scanner::Scanner(const Reader& reader, std::string name, const Options& options)
    : state_(std::make_unique<State>(Options{options.rules, 1, options.check})) {
    state_->reader_target = Target{std::move(name), Kind::any, &reader, {}};
}

Scanner::~Scanner() = default;

bool Scanner::next(Row& row) {
    State& s = *state_;
#if defined(ZEPHIN_SCAN_THREADS)
    if (!s.pool && s.next_alone(row)) return true;
    if (!s.pool) return false;
    return s.next_pooled(row);
#else
    return s.next_alone(row);
#endif
}

}  // namespace zephin::scan
