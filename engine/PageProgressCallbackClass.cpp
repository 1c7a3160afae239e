/*
 * Passes one progress call on to the receiver as a bar position and a status line, and answers
 * from the stop flag whether the conversion goes on.
 */
#include "engine/PageProgressCallbackClass.h"

#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"

namespace {

constexpr int kIdsConvertingPage = 52; // "Converting page %1!d!/%2!d! of file %3..."
constexpr int kIdsPerformingOcr = 53;  // "Performing OCR. Recognized %1!d!%% of %2..."

} // namespace

bool PageProgressCallback(void* userData, int page, int total, bool ocr)
{
    auto* callback = static_cast<PageProgressCallbackClass*>(userData);
    // Without user data or a receiver nothing is reported, but the stop flag below still decides
    // the answer.
    if (callback) {
        if (Receiver* receiver = callback->GetReceiver()) {
            receiver->SetProgress(page, total, ocr);
            std::u16string name = PathBuffer(callback->GetFilePath()).FindFileName();
            if (ocr) {
                // Widened before multiplying so that large page counts cannot overflow; 3 of 8
                // gives 37, and a total of 0 gives 0.
                int percent = total > 0 ? static_cast<int>(static_cast<long long>(page) * 100 / total) : 0;
                receiver->SetStatusText(FormatResString(kIdsPerformingOcr, percent, name));
            } else {
                receiver->SetStatusText(FormatResString(kIdsConvertingPage, page, total, name));
            }
        }
    }
    return !GetStopFlag().load();
}
