#include "pdfmodel/objects/TextRunPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FOLVANE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define FOLVANE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define FOLVANE_POISON(address, size) ((void)(address), (void)(size))
#define FOLVANE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kChunkBytes = 64 * 1024;

struct Chunk;
class Pool;

// A pool's lock. A step of the pool is a few list operations, and a general mutex's
// lock and unlock cost several times as much (a page makes and frees a run per
// character): this one is one exchange and one store when free. Each thread has a pool
// of its own, so the lock is only ever contended by a run freed on another thread than
// made it; a thread that finds it held gives up its time slice until it is let go.
class SpinLock {
public:
    void lock() noexcept
    {
        while (m_held.exchange(true, std::memory_order_acquire)) {
            while (m_held.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }
    void unlock() noexcept { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

// In front of every block: its chunk, and the next free block while it is free.
struct alignas(kAlign) BlockHeader {
    Chunk* chunk = nullptr;
    BlockHeader* nextFree = nullptr;
};

struct alignas(kAlign) Chunk {
    Pool* owner = nullptr;  // the pool that made it, which takes its blocks back
    Chunk* prev = nullptr;  // among the chunks with a free block
    Chunk* next = nullptr;
    bool listed = false;
    BlockHeader* free = nullptr;
    std::size_t live = 0;     // blocks handed out
    std::size_t carved = 0;   // blocks ever handed out (the rest are untouched)
    std::size_t capacity = 0;
    std::size_t stride = 0;

    std::byte* Storage() { return reinterpret_cast<std::byte*>(this + 1); }
};

std::size_t RoundUp(std::size_t v) { return (v + kAlign - 1) / kAlign * kAlign; }

class Pool {
public:
    void* Allocate(std::size_t size)
    {
        const std::size_t stride = sizeof(BlockHeader) + RoundUp(size);
        const std::lock_guard lock(m_guard);
        Chunk* chunk = m_open;
        if (chunk == nullptr || chunk->stride != stride) {
            chunk = NewChunk(stride);
        }
        BlockHeader* header = chunk->free;
        if (header != nullptr) {
            chunk->free = header->nextFree;
        } else {
            header = reinterpret_cast<BlockHeader*>(chunk->Storage() + chunk->carved * stride);
            header->chunk = chunk;
            ++chunk->carved;
        }
        header->nextFree = nullptr;
        ++chunk->live;
        if (chunk->free == nullptr && chunk->carved == chunk->capacity) {
            Unlist(chunk);
        }
        void* block = header + 1;
        FOLVANE_UNPOISON(block, size);
        return block;
    }

    void Release(void* block, std::size_t size) noexcept
    {
        FOLVANE_POISON(block, size);
        BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
        const std::lock_guard lock(m_guard);
        Chunk* chunk = header->chunk;
        header->nextFree = chunk->free;
        chunk->free = header;
        --chunk->live;
        if (!chunk->listed) {
            List(chunk);
        }
        if (chunk->live == 0 && m_listedCount > 1) {
            // Empty, and another chunk has room: back to the general allocator.
            Unlist(chunk);
            --m_chunkCount;
            FOLVANE_UNPOISON(chunk, kChunkBytes);
            chunk->~Chunk();
            std::free(chunk);
        }
    }

    std::size_t ChunkCount()
    {
        const std::lock_guard lock(m_guard);
        return m_chunkCount;
    }

    // The pool that handed out a block.
    static Pool* Owner(void* block) noexcept { return (static_cast<BlockHeader*>(block) - 1)->chunk->owner; }

private:
    Chunk* NewChunk(std::size_t stride)
    {
        if (sizeof(Chunk) + stride > kChunkBytes) {
            throw std::bad_alloc();
        }
        void* memory = std::aligned_alloc(kAlign, kChunkBytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        Chunk* chunk = new (memory) Chunk();
        chunk->owner = this;
        chunk->stride = stride;
        chunk->capacity = (kChunkBytes - sizeof(Chunk)) / stride;
        ++m_chunkCount;
        List(chunk);
        return chunk;
    }

    // The newest chunk with room is used first.
    void List(Chunk* chunk) noexcept
    {
        chunk->prev = nullptr;
        chunk->next = m_open;
        if (m_open != nullptr) {
            m_open->prev = chunk;
        }
        m_open = chunk;
        chunk->listed = true;
        ++m_listedCount;
    }

    void Unlist(Chunk* chunk) noexcept
    {
        if (chunk->prev != nullptr) {
            chunk->prev->next = chunk->next;
        } else {
            m_open = chunk->next;
        }
        if (chunk->next != nullptr) {
            chunk->next->prev = chunk->prev;
        }
        chunk->prev = chunk->next = nullptr;
        chunk->listed = false;
        --m_listedCount;
    }

    SpinLock m_guard;
    Chunk* m_open = nullptr;  // chunks with a free block
    std::size_t m_listedCount = 0;
    std::size_t m_chunkCount = 0;
};

// The pools of the threads. Page workers make and free thousands of runs a page each,
// and one pool shared by all of them spent most of their time waiting for its lock. A
// thread takes a pool when it makes its first run and gives it back when it ends; the
// next thread takes it up again. Pools are never destroyed: a run may outlive the thread
// that made it, and every other static object.
class Pools {
public:
    Pool* Take()
    {
        const std::lock_guard lock(m_lock);
        if (!m_idle.empty()) {
            Pool* pool = m_idle.back();
            m_idle.pop_back();
            return pool;
        }
        m_all.push_back(new Pool());
        return m_all.back();
    }

    void Give(Pool* pool)
    {
        const std::lock_guard lock(m_lock);
        m_idle.push_back(pool);
    }

    std::size_t ChunkCount()
    {
        const std::lock_guard lock(m_lock);
        std::size_t count = 0;
        for (Pool* pool : m_all) {
            count += pool->ChunkCount();
        }
        return count;
    }

private:
    std::mutex m_lock;
    std::vector<Pool*> m_all;
    std::vector<Pool*> m_idle;
};

Pools& ThePools()
{
    static Pools* pools = new Pools();
    return *pools;
}

// This thread's pool, given back when the thread ends.
class ThreadPool {
public:
    ~ThreadPool()
    {
        if (m_pool != nullptr) {
            ThePools().Give(m_pool);
        }
    }
    Pool& Get()
    {
        if (m_pool == nullptr) {
            m_pool = ThePools().Take();
        }
        return *m_pool;
    }

private:
    Pool* m_pool = nullptr;
};

thread_local ThreadPool t_pool;

}  // namespace

void* TextRunPool::Allocate(std::size_t size)
{
    return t_pool.Get().Allocate(size);
}

void TextRunPool::Release(void* block, std::size_t size) noexcept
{
    if (block != nullptr) {
        Pool::Owner(block)->Release(block, size);
    }
}

std::size_t TextRunPool::ChunkCount() noexcept
{
    return ThePools().ChunkCount();
}
