/*
 * Reduces an image's colours to a small palette with an octree. Each pixel walks down from the
 * root, choosing a child by one bit of red, green and blue per level, and adds its colour to the
 * sums of a leaf. ProcessImage folds nodes whenever there are too many leaves, and GetPalette
 * turns the sums into averages. Nodes live in one vector and refer to each other by index, with -1
 * for none; the tree is kept between calls, so several images add up.
 */
#include "platform/imaging/CQuantizer.h"

#include <algorithm>

namespace imaging {

CQuantizer::CQuantizer(int maxColors, int colorBits)
    : m_maxColors(std::clamp(maxColors, 2, 256)), m_colorBits(std::clamp(colorBits, 1, 8))
{
    // One list head for each inner level, 0 to m_colorBits - 1. Leaves at level m_colorBits are in
    // no list.
    m_reducible.assign(static_cast<std::size_t>(m_colorBits), -1);
}

// Growing m_nodes can move its elements, so references to nodes do not survive this call; indexes
// do.
int CQuantizer::NewNode(int level)
{
    Node node;
    node.isLeaf = level == m_colorBits;
    if (node.isLeaf)
        ++m_leafCount;
    m_nodes.push_back(node);
    const int index = static_cast<int>(m_nodes.size()) - 1;
    if (!m_nodes.back().isLeaf) {
        m_nodes.back().nextReducible = m_reducible[static_cast<std::size_t>(level)];
        m_reducible[static_cast<std::size_t>(level)] = index;
    }
    return index;
}

void CQuantizer::AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    if (m_root < 0)
        m_root = NewNode(0);
    int node = m_root;
    for (int level = 0;; ++level) {
        if (m_nodes[static_cast<std::size_t>(node)].isLeaf) {
            Node& leaf = m_nodes[static_cast<std::size_t>(node)];
            ++leaf.pixelCount;
            leaf.red += r;
            leaf.green += g;
            leaf.blue += b;
            return;
        }
        const int shift = 7 - level;
        // For colour (200, 100, 50) the top bits are 1, 0, 0, so level 0 takes child 4; the next
        // bits 1, 1, 0 give child 6. The limit of 8 on m_colorBits keeps the shift from going
        // below 0.
        const int child = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
        int next = m_nodes[static_cast<std::size_t>(node)].children[child];
        if (next < 0) {
            next = NewNode(level + 1);
            m_nodes[static_cast<std::size_t>(node)].children[child] = next;
        }
        node = next;
    }
}

// Folds the most recently created node of the deepest level that has any. No inner node lies below
// that level, so its children are all leaves and their sums are complete.
void CQuantizer::ReduceTree()
{
    // The deepest level that still has a node with children.
    int level = m_colorBits - 1;
    while (level > 0 && m_reducible[static_cast<std::size_t>(level)] < 0)
        --level;
    const int index = m_reducible[static_cast<std::size_t>(level)];
    if (index < 0)
        return;
    Node& node = m_nodes[static_cast<std::size_t>(index)];
    m_reducible[static_cast<std::size_t>(level)] = node.nextReducible;
    int folded = 0;
    for (int& child : node.children) {
        if (child < 0)
            continue;
        const Node& c = m_nodes[static_cast<std::size_t>(child)];
        node.red += c.red;
        node.green += c.green;
        node.blue += c.blue;
        node.pixelCount += c.pixelCount;
        child = -1;
        ++folded;
    }
    node.isLeaf = true;
    // The folded leaves go and the node becomes one itself: three children lower the count by 2, a
    // single child by 0. That is why ProcessImage calls this in a loop.
    m_leafCount -= folded - 1;
}

bool CQuantizer::ProcessImage(const CxImage& image)
{
    if (!image.IsValid())
        return false;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            const RGBQUAD c = image.GetPixelColor(x, y);
            AddColor(c.red, c.green, c.blue);
            while (m_leafCount > m_maxColors)
                ReduceTree();
        }
    }
    return true;
}

void CQuantizer::Collect(int node, std::vector<RGBQUAD>& palette) const
{
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    if (n.isLeaf) {
        // Also keeps the divisions below from dividing by zero.
        if (n.pixelCount > 0) {
            palette.push_back(RGBQUAD{static_cast<std::uint8_t>(n.blue / n.pixelCount),
                                      static_cast<std::uint8_t>(n.green / n.pixelCount),
                                      static_cast<std::uint8_t>(n.red / n.pixelCount), 0});
        }
        return;
    }
    for (int child : n.children)
        if (child >= 0)
            Collect(child, palette);
}

// Empty when no pixel has been added, as the root is created with the first colour.
std::vector<RGBQUAD> CQuantizer::GetPalette() const
{
    std::vector<RGBQUAD> palette;
    if (m_root >= 0)
        Collect(m_root, palette);
    if (palette.size() > static_cast<std::size_t>(m_maxColors))
        palette.resize(static_cast<std::size_t>(m_maxColors));
    return palette;
}

}  // namespace imaging
