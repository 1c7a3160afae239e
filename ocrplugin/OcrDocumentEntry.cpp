// The plug-in's whole-document conversion: for every page to convert the program draws
// the page picture, the page reader recognises its text and the document writer puts it
// into the output kind asked for. Progress goes back in thousandths and a stop from the
// program ends the document without leaving a file.

#include "ocrplugin/OcrDocumentWriter.h"
#include "ocrplugin/OcrPageReader.h"
#include "platform/ocrplugin/OcrLanguageData.h"
#include "platform/ocrplugin/OcrPluginInterface.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#define BRENVIK_OCR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Longest path the page-picture callback may hand back.
constexpr int32_t kPathCapacity = 4096;
// More pages than any document holds: the count is outside input.
constexpr int32_t kMaxPages = 1000000;

// One page reader for the process, started on first use; documents are read one at a time.
// Never destroyed: the program may end while a worker still holds the plug-in.
std::mutex& g_pageLock = *new std::mutex;
ocrplugin::OcrPageReader*& g_reader = *new ocrplugin::OcrPageReader*(nullptr);

ocrplugin::OcrPageReader* Reader(const char* workFolder)
{
    if (g_reader != nullptr) return g_reader;
    const auto folder = ocrplugin::LanguageFolder(workFolder ? workFolder : "");
    if (!folder) return nullptr;
    auto* reader = new ocrplugin::OcrPageReader;
    if (!reader->Start(*folder, ocrplugin::InstalledLanguages(*folder))) {
        delete reader;
        return nullptr;
    }
    return g_reader = reader;
}

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

BRENVIK_OCR_EXPORT int32_t BrenvikOcrConvertDocument(BrenvikOcrDocumentRequest* request)
{
    if (request == nullptr || request->structSize < sizeof(BrenvikOcrDocumentRequest)) return BRENVIK_OCR_BAD_REQUEST;
    request->result = BRENVIK_OCR_BAD_REQUEST;
    request->pagesRecognised = 0;
    request->wordsRecognised = 0;
    request->meanConfidence = 0;
    if (request->outputPath == nullptr || request->pageImage == nullptr || request->pageCount <= 0 ||
        request->pageCount > kMaxPages) {
        return request->result;
    }
    auto output = ocrplugin::OcrDocumentWriter::Create(request->outputKind);
    if (!output) return request->result;

    const std::lock_guard guard(g_pageLock);
    ocrplugin::OcrPageReader* reader = Reader(request->workFolder);
    if (reader == nullptr) return request->result = BRENVIK_OCR_NO_RECOGNISER;
    const ocrplugin::OcrDocumentInfo info{Text(request->title), Text(request->author), Text(request->creator),
                                          request->writerOptions, request->wideText != 0};
    if (!output->Open(request->outputPath, info)) return request->result = BRENVIK_OCR_OUTPUT_FAILED;

    auto progress = [&](int32_t done) {
        return request->progress == nullptr ||
               request->progress(static_cast<int32_t>(static_cast<int64_t>(done) * 1000 / request->pageCount),
                                 request->document) != 0;
    };
    double confidence = 0;
    for (int32_t i = 0; i < request->pageCount; ++i) {
        if (!progress(i)) {
            output->Abandon();
            return request->result = BRENVIK_OCR_STOPPED;
        }
        char path[kPathCapacity] = {};
        if (request->pageImage(request->document, path, kPathCapacity, i, request->gray) == 0 ||
            path[kPathCapacity - 1] != '\0' || path[0] == '\0') {
            output->Abandon();
            return request->result = BRENVIK_OCR_NO_PAGE_PICTURE;
        }
        std::optional<ocrplugin::OcrPage> page = reader->Read(path);
        std::remove(path);
        if (!page) {
            output->Abandon();
            return request->result = BRENVIK_OCR_NO_PAGE_PICTURE;
        }
        int words = 0;
        for (const auto& paragraph : page->paragraphs) {
            for (const auto& line : paragraph.lines) {
                for (const auto& word : line.words) {
                    ++words;
                    confidence += word.confidence;
                }
            }
        }
        request->wordsRecognised += words;
        if (words > 0) ++request->pagesRecognised;
        output->AddPage(*page, i == request->pageCount - 1);
    }
    if (!progress(request->pageCount)) {
        output->Abandon();
        return request->result = BRENVIK_OCR_STOPPED;
    }
    if (!output->Close()) return request->result = BRENVIK_OCR_OUTPUT_FAILED;
    if (request->wordsRecognised > 0) {
        request->meanConfidence = static_cast<int32_t>(confidence / request->wordsRecognised + 0.5);
    }
    return request->result = BRENVIK_OCR_DONE;
}
