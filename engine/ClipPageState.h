#pragma once

// What the clip reader keeps for the page being read: the registered clip containers by
// hash (so an equal container is found without walking the whole clip domain) and the
// work done so far, which is bounded per page.

#include <cstdint>
#include <unordered_map>
#include <vector>

class PDFClipContainer;

struct ClipPageState {
    // Registered containers (owned by the clip domain) by their hash, oldest first.
    std::unordered_map<std::uint32_t, std::vector<PDFClipContainer*>> byHash;
    // Clip members built for the page so far.
    int membersBuilt = 0;
    // One log line per page for each bound that was met.
    bool budgetLogged = false;
    bool longClipLogged = false;

    void Reset()
    {
        byHash.clear();
        membersBuilt = 0;
        budgetLogged = false;
        longClipLogged = false;
    }
};
