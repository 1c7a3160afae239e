#pragma once

// GraphicStateRef: a counted reference to an immutable shared PDFGraphicState, one
// pointer wide. Every page object holds one (null for the default state), and a page
// holds thousands of objects: a std::shared_ptr would take two pointers in each. The
// count is atomic, as a shared_ptr's: an object may be freed on another thread than the
// one that made it.

#include "pdfmodel/objects/PDFGraphicState.h"

#include <atomic>
#include <cstdint>
#include <utility>

class GraphicStateRef {
public:
    GraphicStateRef() = default;
    // A new shared copy of state, held once; throws std::bad_alloc.
    static GraphicStateRef Make(const PDFGraphicState& state);

    GraphicStateRef(const GraphicStateRef& other) noexcept : m_block(other.m_block) { Retain(); }
    GraphicStateRef(GraphicStateRef&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    GraphicStateRef& operator=(const GraphicStateRef& other) noexcept
    {
        if (m_block != other.m_block) {
            other.Retain();
            Release();
            m_block = other.m_block;
        }
        return *this;
    }
    GraphicStateRef& operator=(GraphicStateRef&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_block = std::exchange(other.m_block, nullptr);
        }
        return *this;
    }
    ~GraphicStateRef() { Release(); }

    const PDFGraphicState* get() const noexcept { return m_block == nullptr ? nullptr : &m_block->state; }
    explicit operator bool() const noexcept { return m_block != nullptr; }
    // Held by this reference alone: the state may then be changed in place.
    bool IsUnique() const noexcept { return m_block != nullptr && m_block->refs.load(std::memory_order_acquire) == 1; }
    // The state to change; only while IsUnique.
    PDFGraphicState& Mutable() noexcept { return m_block->state; }
    void reset() noexcept
    {
        Release();
        m_block = nullptr;
    }

private:
    struct Block {
        explicit Block(const PDFGraphicState& s) : state(s) {}
        std::atomic<std::int32_t> refs{1};
        PDFGraphicState state;
    };

    void Retain() const noexcept
    {
        if (m_block != nullptr) {
            m_block->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void Release() noexcept
    {
        if (m_block != nullptr && m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_block;
        }
    }

    Block* m_block = nullptr;
};
