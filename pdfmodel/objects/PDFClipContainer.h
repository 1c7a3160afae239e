#pragma once

// PDFClipContainer (object kind 5): the clip region in force when page objects were
// painted, as a list of clip members (shapes whose paths clip; text clips and nested
// content as domains) whose intersection is the visible area.
//
// Every object painted under a clip state points to the one container (SetClipContainer)
// and holds a reference; the last Release marks the container deleted and the list that
// holds it destroys it at its next compaction. The container owns its members.
// Conversion thread only.

#include "pdfmodel/objects/PDFObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class PDFDocumentContext;

class PDFClipContainer : public PDFObject {
public:
    explicit PDFClipContainer(PDFDocumentContext* owner);
    ~PDFClipContainer() override;

    std::unique_ptr<PDFObject> Clone() const override;
    bool IsEqual(const PDFObject* other) const override;
    void Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale) override;

    // Takes ownership of member and appends it; false (member destroyed, container
    // unchanged) when the list cannot grow.
    [[nodiscard]] bool Add(std::unique_ptr<PDFObject> member);
    [[nodiscard]] bool Reserve(int n);
    PDFObject* GetAt(int i) const;
    int GetCount() const { return static_cast<int>(m_members.size()); }
    // Destroys members marked deleted; order kept.
    void RemoveDeleted();
    void DeleteAll();
    // Forgets the members without destroying them: for a container used as a temporary
    // list whose members belong elsewhere. Returns them to the caller.
    std::vector<std::unique_ptr<PDFObject>> DetachAll();

    void AddRef() { ++m_referenceCount; }
    void Release();
    std::int32_t GetReferenceCount() const { return m_referenceCount; }

    bool IsEmptyArea() const { return m_emptyArea != 0; }
    bool HasOnlyPolygons() const;
    std::uint32_t GetHash() const { return m_hash; }
    PDFDocumentContext* GetOwner() const { return m_owner; }

    // Reduces the members to at most one clip polygon where it can, drops clips that
    // restrict nothing and detects clips that leave nothing visible. pageRect uses the
    // PDF convention: top is the larger y.
    void Simplify(const TwipsRect& pageRect, bool useDevicePoints);

private:
    void RemoveMemberAt(size_t index);

    std::uint32_t m_hash = 0;
    std::vector<std::unique_ptr<PDFObject>> m_members;
    std::int32_t m_referenceCount = 0;
    std::uint8_t m_emptyArea = 0;
    PDFDocumentContext* m_owner = nullptr;
};
