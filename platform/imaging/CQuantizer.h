#pragma once

// CQuantizer: the octree colour quantiser. It reads every pixel of a bitmap into an
// octree of at most colorBits levels, folds the deepest nodes together until no more
// than maxColors leaves remain, and hands out the leaves' average colours as a palette.

#include "platform/imaging/CxImage.h"

#include <cstdint>
#include <vector>

namespace imaging {

class CQuantizer {
public:
    CQuantizer(int maxColors, int colorBits);

    // Adds every pixel of the image (any depth). False for an empty image.
    [[nodiscard]] bool ProcessImage(const CxImage& image);
    int GetColorCount() const { return m_leafCount; }
    // At most maxColors entries, in tree order.
    std::vector<RGBQUAD> GetPalette() const;

private:
    struct Node {
        bool isLeaf = false;
        std::uint64_t pixelCount = 0;
        std::uint64_t red = 0;
        std::uint64_t green = 0;
        std::uint64_t blue = 0;
        int children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int nextReducible = -1;
    };

    void AddColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    int NewNode(int level);
    void ReduceTree();
    void Collect(int node, std::vector<RGBQUAD>& palette) const;

    std::vector<Node> m_nodes;
    std::vector<int> m_reducible;  // per level, a list of nodes with children
    int m_root = -1;
    int m_leafCount = 0;
    int m_maxColors;
    int m_colorBits;
};

}  // namespace imaging
