// The content filter of the page copy: paths, images and text kept or dropped, and text
// kept only where it runs at an angle. Forms and marked content are copied before they
// are changed, so the source page's content is never edited.

#include "engine/PDFDocument.h"

#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <cmath>
#include <numbers>

namespace {

// Skewed means the two axes turn by different angles; such a run is neither Horizontal nor
// Rotated, which decides its fate in the methods below.
enum class RunAngle { Horizontal, Rotated, Skewed };

// Judges a run by its text matrix combined with the matrix around it, so upright text inside a
// turned form counts as Rotated.
RunAngle ClassifyRun(const pdfl::ASFixedMatrix& textMatrix, const pdfl::ASFixedMatrix& current)
{
    const pdfl::ASFixedMatrix m = pdfl::ASFixedMatrixConcat(current, textMatrix);
    const double a = pdfl::ASFixedToFloat(m.a), b = pdfl::ASFixedToFloat(m.b);
    const double c = pdfl::ASFixedToFloat(m.c), d = pdfl::ASFixedToFloat(m.d);
    // The direction of the x axis, compared below with that of the y axis; a pure rotation gives
    // the same value for both. At 90 degrees a and d are 0, and both divisions give infinity and
    // the same quarter turn.
    const double first = std::atan(b / a);
    // About 0.86 degrees of tolerance. Slanted text with a = 1, b = 0, c = 0.2, d = 1 gives 0
    // against -0.197 and is Skewed.
    if (std::fabs(first - std::atan(-c / d)) >= 0.015)
        return RunAngle::Skewed;
    double angle = first;
    // The arctangent covers only half a turn. The sign of a supplies the rest, so text upside down
    // (a = -1, b = 0) becomes pi and not 0.
    if (a < 0)
        angle += std::numbers::pi;
    else if (angle < 0)
        angle += 2 * std::numbers::pi;
    // Both ends of the circle are tested: a tilt of -0.01 has become about 6.273 by now and is
    // still horizontal.
    const bool horizontal = std::fabs(angle) < 0.02 || std::fabs(angle - 2 * std::numbers::pi) < 0.02;
    return horizontal ? RunAngle::Horizontal : RunAngle::Rotated;
}

bool HasRunOf(const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix, RunAngle kind)
{
    const int runs = pdfl::PDETextGetNumRuns(text);
    for (int i = 0; i < runs; ++i)
        if (ClassifyRun(pdfl::PDETextGetTextMatrix(text, pdfl::kPDETextRun, i), matrix) == kind)
            return true;
    return false;
}

pdfl::ASFixedMatrix ElementMatrix(const pdfl::PDEElement& element, const pdfl::ASFixedMatrix& current)
{
    return pdfl::ASFixedMatrixConcat(current, pdfl::PDEElementGetMatrix(element));
}

} // namespace

// True when no run is Rotated, which includes a text with only Skewed runs or with none at all.
// The callers then drop the whole text.
bool PDFDocument::AllTextRunsHorizontal(const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix)
{
    try {
        return !HasRunOf(text, matrix, RunAngle::Rotated);
    } catch (const pdfl::PdflError&) {
        // Text that can't be examined is treated as horizontal and so is not kept as rotated text.
        return true;
    }
}

// Works on a copy and leaves the given text alone. Skewed runs survive here; the callers ask
// AllTextRunsHorizontal first, so at least one Rotated run remains.
pdfl::PDEText PDFDocument::RemoveHorizontalTextRuns(const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix)
{
    pdfl::PDEText copy = pdfl::PDEElementAsText(pdfl::PDEElementCopy(text));
    // Removing a run shifts the indices after it and makes the run count stale, so each removal
    // starts a new scan.
    for (bool removed = true; removed;) {
        removed = false;
        const int runs = pdfl::PDETextGetNumRuns(copy);
        for (int i = 0; i < runs; ++i) {
            if (ClassifyRun(pdfl::PDETextGetTextMatrix(copy, pdfl::kPDETextRun, i), matrix) == RunAngle::Horizontal) {
                pdfl::PDETextRemove(copy, pdfl::kPDETextRun, i, 1);
                removed = true;
                break;
            }
        }
    }
    return copy;
}

// Appends to target what is kept of source, in the same order, so the painting order holds.
// keepRotatedText matters only when keepText is false.
void PDFDocument::FilterContent(const pdfl::PDEContent& source, const pdfl::PDEContent& target,
                                const pdfl::ASFixedMatrix& matrix, bool keepPaths, bool keepImages, bool keepText,
                                bool keepRotatedText)
{
    const int count = pdfl::PDEContentGetNumElems(source);
    for (int i = 0; i < count; ++i) {
        const pdfl::PDEElement element = pdfl::PDEContentGetElem(source, i);
        pdfl::PDEElement kept;
        switch (pdfl::PDEObjectGetType(element)) {
        case pdfl::kPDEText:
            if (keepText) {
                kept = element;
            } else if (keepRotatedText) {
                const pdfl::PDEText text = pdfl::PDEElementAsText(element);
                const pdfl::ASFixedMatrix current = ElementMatrix(element, matrix);
                if (!AllTextRunsHorizontal(text, current))
                    kept = RemoveHorizontalTextRuns(text, current);
            }
            break;
        case pdfl::kPDEPath:
            if (keepPaths)
                kept = element;
            break;
        case pdfl::kPDEImage:
            if (keepImages)
                kept = element;
            break;
        case pdfl::kPDEForm: {
            const pdfl::PDEForm clone = pdfl::PDEFormClone(pdfl::PDEElementAsForm(element));
            // With all three kinds kept, the clone goes over unchanged.
            if (!keepPaths || !keepImages || !keepText) {
                const pdfl::ASFixedMatrix formMatrix =
                    pdfl::ASFixedMatrixConcat(ElementMatrix(element, matrix), pdfl::PDEFormGetMatrix(clone));
                RemoveElements(pdfl::PDEFormGetContent(clone), formMatrix, !keepPaths, !keepImages, !keepText,
                               keepRotatedText);
            }
            kept = clone;
            break;
        }
        case pdfl::kPDEContainer: {
            const pdfl::PDEContainer old = pdfl::PDEElementAsContainer(element);
            // The new container takes over the tag and dictionary and is filled by recursion; it
            // is kept even if nothing inside it passes the filter.
            const pdfl::PDEContainer container =
                pdfl::PDEContainerCreate(pdfl::PDEContainerGetMCTag(old), pdfl::PDEContainerGetDict(old));
            FilterContent(pdfl::PDEContainerGetContent(old), pdfl::PDEContainerGetContent(container), matrix,
                          keepPaths, keepImages, keepText, keepRotatedText);
            kept = container;
            break;
        }
        default: kept = element; break;
        }
        if (kept)
            pdfl::PDEContentAddElem(target, pdfl::kPDEAfterLast, kept);
    }
}

// Edits content in place and reports whether anything changed, in this content or deeper. Pass it
// a copy, as FilterContent does with its cloned form.
bool PDFDocument::RemoveElements(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix, bool removePaths,
                                 bool removeImages, bool removeText, bool keepRotatedText)
{
    bool changed = false;
    // Removal shifts the later elements, so the scan restarts after each change and ends with a
    // pass that changes nothing.
    for (bool again = true; again;) {
        again = false;
        const int count = pdfl::PDEContentGetNumElems(content);
        for (int i = 0; i < count && !again; ++i) {
            const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, i);
            const pdfl::PDEType type = pdfl::PDEObjectGetType(element);
            if ((type == pdfl::kPDEPath && removePaths) || (type == pdfl::kPDEImage && removeImages)) {
                pdfl::PDEContentRemoveElem(content, i);
                again = true;
            } else if (type == pdfl::kPDEText && removeText) {
                const pdfl::PDEText text = pdfl::PDEElementAsText(element);
                const pdfl::ASFixedMatrix current = ElementMatrix(element, matrix);
                if (keepRotatedText && !AllTextRunsHorizontal(text, current)) {
                    // This test also ends the outer loop: a replaced text has no Horizontal run
                    // left, so the next scan passes over it.
                    if (HasRunOf(text, current, RunAngle::Horizontal)) {
                        pdfl::PDEContentRemoveElem(content, i);
                        // Adding after i - 1 puts the copy back at position i, where the original
                        // was painted; for the first element that index is -1.
                        pdfl::PDEContentAddElem(content, i - 1, RemoveHorizontalTextRuns(text, current));
                        again = true;
                    }
                } else {
                    pdfl::PDEContentRemoveElem(content, i);
                    again = true;
                }
            }
            changed = changed || again;
        }
    }
    // Nested contents are changed on copies, so a form drawn elsewhere keeps its content.
    const int count = pdfl::PDEContentGetNumElems(content);
    // The count stays valid here, because each swap removes one element and adds one at the same
    // place.
    for (int i = 0; i < count; ++i) {
        const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, i);
        pdfl::PDEElement copy;
        pdfl::PDEContent inner;
        pdfl::ASFixedMatrix innerMatrix = matrix;
        switch (pdfl::PDEObjectGetType(element)) {
        case pdfl::kPDEForm: {
            const pdfl::PDEForm clone = pdfl::PDEFormClone(pdfl::PDEElementAsForm(element));
            copy = clone;
            inner = pdfl::PDEFormGetContent(clone);
            // Only a form moves its content into a new space, by the element's matrix and the
            // form's own; containers and groups pass matrix on as it is.
            innerMatrix = pdfl::ASFixedMatrixConcat(ElementMatrix(element, matrix), pdfl::PDEFormGetMatrix(clone));
            break;
        }
        case pdfl::kPDEContainer:
            copy = pdfl::PDEElementCopy(element);
            inner = pdfl::PDEContainerGetContent(pdfl::PDEElementAsContainer(copy));
            break;
        case pdfl::kPDEGroup:
            copy = pdfl::PDEElementCopy(element);
            inner = pdfl::PDEGroupGetContent(pdfl::PDEElementAsGroup(copy));
            break;
        default: continue;
        }
        // A copy in which nothing was removed is discarded and the original element stays.
        if (inner && RemoveElements(inner, innerMatrix, removePaths, removeImages, removeText, keepRotatedText)) {
            pdfl::PDEContentRemoveElem(content, i);
            pdfl::PDEContentAddElem(content, i - 1, copy);
            // Carries the change upwards: when a path goes from a form inside a container, the
            // form is swapped in the container's copy, and that copy is then swapped in here.
            changed = true;
        }
    }
    return changed;
}
