#pragma once

#include "engine/ClipPageState.h"
#include "engine/ConversionLosses.h"
#include "engine/HeapBuffers.h"
#include "engine/ImageRecordCache.h"
#include "engine/ReworkedPictureMemo.h"
#include "engine/WriterOptionBits.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFGraphicStateMemo.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "pdfmodel/objects/TextScaleKeys.h"
#include "pdfmodel/objects/Twips.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDNameTreeIndex.h"
#include "platform/pdfl/PDPage.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class EpubWriter;
class HTMLWriter;
class MSWordWriter;
class PDFClipContainer;
class PDFFont;
class PDFFontCollection;
class OcrGlyphRecognizer;
class Type3ContentProbes;
struct TextRunShared;
class PDFFontFileCollection;
class PDFImage;
class PDFObject;
class PDFTable;
class PDFTextRun;
class PDFGraphicState;
struct SystemFontRecord;
class PDFObjectDomain;
class PDFShape;
struct PackedDib;
namespace imaging { class CxImage; }
namespace pdfl { struct PDPagePixels; }

// Page margins in twips.
struct PageMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A form field's default appearance: the font's resource name, its size (16.16 points;
// 0 when the field sizes its text to fit) and colour (0x00BBGGRR).
struct DefaultAppearance {
    std::string fontName;
    pdfl::ASFixed size = 0;
    std::int32_t colour = 0;
};

// The engine's one object per open PDF file: the library document, its Info texts,
// the conversion options the export entry points set and the page pipeline reads,
// and the per-page state. Lives on one worker thread; not shared. Reusable: Open
// closes whatever was open first; the destructor closes. The part the page model,
// the layout passes and the writers read (kind, options, statistics, colour
// transforms) is its PDFDocumentContext base.
class PDFDocument : public PDFDocumentContext {
public:
    // Receives a password into `password`; true when one was supplied. filePath is
    // the document's path (for the question only).
    using PasswordCallback = bool (*)(std::u16string* password, const std::u16string& filePath, void* userData);
    // Page progress; false asks the running export to stop.
    using ProgressCallback = bool (*)(void* userData, int page, int total, bool ocr);

    PDFDocument();
    ~PDFDocument() override;
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    // Folders of the OCR plug-in; the base has none.
    virtual bool GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int reason);

    // Opens the file, asking for a password through the password callback when it is
    // encrypted. False for any failure (missing, damaged beyond repair, refused
    // password); the document is then closed. `owner` is the window that questions
    // belong to (null for none).
    [[nodiscard]] bool Open(const std::u16string& path, const void* owner = nullptr);
    void Close();
    bool IsOpen() const { return static_cast<bool>(m_doc); }

    // Clears the per-page state: fonts, domains and image records of the last page.
    void ResetPage();

    // The password procedure the library calls for an encrypted file: up to three
    // answers, then one last call with kGiveUp so the user is told, and false.
    bool RequestPassword(const pdfl::PDDoc& doc);

    // True (go on) while reports are suppressed or no callback is set.
    bool ReportProgress(int page, int total, bool ocr);
    void SuppressProgress() { ++m_progressSuppression; }
    void ResumeProgress() { --m_progressSuppression; }

    // -1 when closed.
    int GetPageCount() const { return m_pageCount; }
    const std::u16string& GetPath() const { return m_path; }
    // Folder with its trailing "/", and the file name without extension.
    const std::u16string& GetFolder() const { return m_folder; }
    const std::u16string& GetBaseName() const { return m_baseName; }
    const pdfl::PDDoc& GetPDDoc() const { return m_doc; }

    DocumentKind GetKind() const { return static_cast<DocumentKind>(documentKind); }
    void SetKind(DocumentKind kind) { documentKind = kind; }
    const PDFDocumentOptions& GetOptions() const { return options; }
    // Every switch, the text mode, the OCR setting and the writer option bits.
    void SetOptions(const PDFDocumentOptions& switches, int textMode, int ocrSetting, int writerBits);
    // Text-oriented exports: images, paths, shadings, tile merging, shape joining and
    // hidden-object removal follow !textOnly; text and clip application on; media
    // box off.
    void SetTextOptions(int textMode, bool textOnly, bool autoRotate, int ocrSetting, int writerBits);

    void SetResolution(int dpi) { m_resolution = dpi; }
    int GetResolution() const { return m_resolution; }
    void SetSmoothing(bool on) { m_smoothing = on; }
    bool GetSmoothing() const { return m_smoothing; }
    void SetPasswordCallback(PasswordCallback callback, void* userData);
    void SetProgressCallback(ProgressCallback callback, void* userData);
    // The corners are kept only when `set` is true.
    void SetPageRegion(bool set, pdfl::ASFixedPoint topLeft, pdfl::ASFixedPoint bottomRight);
    bool HasPageRegion() const { return m_hasPageRegion; }
    std::pair<pdfl::ASFixedPoint, pdfl::ASFixedPoint> GetPageRegion() const { return {m_regionTopLeft, m_regionBottomRight}; }

    // Info texts; nothing when missing. Title falls back to the file name.
    const std::optional<std::u16string>& GetTitle() const { return m_title; }
    const std::optional<std::u16string>& GetAuthor() const { return m_author; }
    const std::optional<std::u16string>& GetSubject() const { return m_subject; }
    const std::optional<std::u16string>& GetKeywords() const { return m_keywords; }
    const std::optional<std::u16string>& GetCreator() const { return m_creator; }
    const std::optional<std::u16string>& GetProducer() const { return m_producer; }
    void SetTitle(std::optional<std::u16string> title) { m_title = std::move(title); }
    void SetAuthor(std::optional<std::u16string> author) { m_author = std::move(author); }
    // The Info value of `key`, UTF-16BE (FE FF) or PDFDocEncoding decoded, control
    // characters blanked, trimmed; nothing when missing or blank.
    std::optional<std::u16string> GetInfoString(std::string_view key) const;

    // Export entry points: set the document kind and run the conversion loop with the
    // kind's writer. ranges are 1-based (first, last) pairs, last 0 = the last page.
    // False when nothing was written completely (see ConvertWithWriter) or the stop
    // was asked for.
    using PageRange = std::pair<int, int>;
    [[nodiscard]] bool ExportRtf(const std::u16string& target, std::span<const PageRange> ranges);
    [[nodiscard]] bool ExportDoc(const std::u16string& target, std::span<const PageRange> ranges);
    [[nodiscard]] bool ExportExcel(const std::u16string& target, std::span<const PageRange> ranges);
    [[nodiscard]] bool ExportEpub(const std::u16string& target, std::span<const PageRange> ranges);
    [[nodiscard]] bool ExportMobi(const std::u16string& target, std::span<const PageRange> ranges);
    // The PDF library's system fonts, each with the installed face that stands for it;
    // read once per process and taken by the document the first time it asks (while its
    // list is empty).
    void EnumerateSystemFonts();
    const std::vector<SystemFontRecord>& GetSystemFonts() const;
    // Plain text without a writer: every selected page's lines in reading order, one
    // line each, into a UTF-16 little-endian file with byte-order mark, pages separated
    // by a form feed.
    [[nodiscard]] bool ExportText(const std::u16string& target, std::span<const PageRange> ranges);
    // The start shared by the exports without a writer: the kind, the selected pages
    // and the first progress report; no pages when nothing is open or selected or the
    // report asked to stop.
    std::vector<int> BeginExportWithoutWriter(DocumentKind kind, std::span<const PageRange> ranges);
    // The domain's line chains, sub-domains at their place in the list, a table's cells
    // row by row; false when the file refused a write.
    bool WriteDomainText(const PDFObjectDomain& domain, std::FILE* file);
    // Fixed-layout HTML without a writer of the interface: every selected page's lines,
    // boxes and pictures at their places, in one file (pages one below the other) or one
    // file per page (the page index before the extension from the second page on).
    [[nodiscard]] bool ExportHtml(const std::u16string& target, std::span<const PageRange> ranges,
                                  bool onePerPage, bool backgroundImage);
    void WriteHtmlHead(HTMLWriter& writer);
    // The domain's objects, y shifted by the pages above it in the file.
    void WriteHtmlPageBody(HTMLWriter& writer, PDFObjectDomain& domain, const std::u16string& folder,
                           int pageWidth, int pageHeight);
    // The objects of the domain that are of the part asked for: everything, only what is
    // drawn (shapes and pictures) or only the text (lines and tables).
    enum class HtmlPart { kAll, kDrawn, kText };
    void WriteHtmlObjects(HTMLWriter& writer, PDFObjectDomain& domain, const std::u16string& folder, int pageWidth,
                          int pageHeight, HtmlPart part);
    // A horizontal line at its place on the page, or in the flow of a table cell.
    void WriteHtmlLine(HTMLWriter& writer, PDFTextRun& head, bool inCell);
    // A line set up or down the page, placed at its box with its writing direction.
    void WriteHtmlTurnedLine(HTMLWriter& writer, PDFTextRun& head);
    // A table as an HTML table at its place (in the flow inside a cell): its rows, cells,
    // borders and the text of every cell; the cells' pictures and shapes stand at their
    // places on the page, after the table.
    void WriteHtmlTable(HTMLWriter& writer, PDFTable& table, const std::u16string& folder, int pageWidth,
                        int pageHeight, bool inCell);
    // The picture as a file in `folder` (once per image record: upright, cropped to the
    // page, a DIB as PNG) and its IMG element; left out when the file cannot be written.
    void WriteHtmlImage(HTMLWriter& writer, PDFImage& image, const std::u16string& folder, int pageWidth,
                        int pageHeight);
    // True only when every byte reached the file.
    bool WriteImageFile(const std::u16string& path, const std::uint8_t* bytes, std::size_t count);

    // The document loop of the writer formats: opens the writer on target, writes the
    // metadata and every selected page, and closes it. True only when the writer
    // closed with a complete output. False when nothing is open, no page is
    // selected, the writer cannot be opened or closed, a page raised an error, or the
    // progress callback asked to stop; the writer is then abandoned, so the target is
    // as it was before. A stop of the job (user_cancel_error) passes through.
    [[nodiscard]] bool ConvertWithWriter(MSWordWriter& writer, const std::u16string& target,
                                         std::span<const PageRange> ranges);
    // The part of the loop between Open and Close: metadata and pages. False on a stop.
    // A page that cannot be read, or that holds pictures and no text, is noted among
    // the losses.
    bool WritePages(MSWordWriter& writer, const std::vector<int>& pages, const std::u16string& creator);
    // How many threads analyse the pages of the writer formats: 0 every core of the
    // machine, 1 the conversion thread alone. Whatever the number, the output is the
    // same, byte for byte.
    void SetPageWorkers(int count) { m_pageWorkers = count < 0 ? 1 : count; }
    int GetPageWorkers() const { return m_pageWorkers; }
    // The workers that would analyse `pages` pages: at most one per page; when every core
    // is asked for, at most one per core and per sixteen pages.
    int PageWorkersFor(int pages) const;
    // When every core is asked for, the conversion thread writes the first page itself
    // while PageWorkersFor's workers start; a document gets more while its pages are
    // worth them: a worker is worth starting while the time it
    // saves on pagesLeft pages of pageSeconds each is at least a quarter of the processor
    // time its start costs; at most one per page and per core.
    static int WorkersWorthStarting(double workerStartSeconds, double pageSeconds, int pagesLeft, int cores);
    // What a worker's start costs in processor time (opening the file, reading its fonts,
    // its first memory: about 0.04 s for a dense document); tests set 0 to have workers
    // started for every page left.
    void SetWorkerStartCost(double seconds) { m_workerStartSeconds = seconds; }
    // One page analysed and written between the writer's BeginPage and EndPage (nothing
    // for a page without a size); counted into the scan counters and the losses.
    void WriteOnePage(MSWordWriter& writer, int pageIndex, const PageMargins& defaults, bool last);
    // The writer's within-limits answer after the last page, kept and noted as a loss.
    void NoteWriterLimits(MSWordWriter& writer);
    // WritePages' page loop with the pages analysed by `workers` threads, each on a
    // reading of its own of the file, and written into the writer in page order by this
    // thread. False on a stop; a page that raised on its worker raises here, in its
    // turn. Throws PageReplayMismatch when a page would not come out as written directly.
    // With firstPageHere, this thread writes the first page itself meanwhile, starts more
    // workers while the pages left are worth them (WorkersWorthStarting), and writes the
    // pages left itself where the workers' pages would not come out as written directly.
    bool WritePagesInParallel(MSWordWriter& writer, const std::vector<int>& pages, const PageMargins& defaults,
                              int workers, bool firstPageHere);
    // What a document's catalogue surely lacks.
    struct CatalogFacts {
        bool noForm = false;   // no interactive form: no form fonts to register
        bool noDests = false;  // no dictionary of named destinations
        bool noDestsTree = false;  // no name tree of named destinations
    };
    // Opens this document's file in `worker` for a page worker, set up to analyse pages as
    // this document does, taking what `known` (PDDocGetKnownPages of this document's
    // reading, or null) knows of the file and what its catalogue lacks (ReadCatalogFacts);
    // false when the file cannot be opened again.
    bool PreparePageWorker(PDFDocument& worker, std::shared_ptr<const pdfl::PDDocKnownPages> known,
                           CatalogFacts catalog) const;
    // After a loop that found a scanned document: the OCR plug-in's document replaces the
    // target when it succeeds; otherwise the target stays as the writer made it.
    void ReplaceWithRecognisedText(const std::u16string& target, const std::vector<int>& pages,
                                   const std::u16string& creator);

    // Scanned-document decisions over the counters of the last document loop: a scanner's
    // file whose pages gave no region, or pages that are all empty or one full-page
    // picture (and not all empty). The gray one counts only gray full-page pictures.
    bool IsScannedDocument() const;
    bool IsGrayScannedDocument() const;

    // Hands the pages (0-based indexes) to the OCR plug-in, which draws nothing itself: it
    // asks for each page's picture, recognises it and writes `output` in the document
    // kind's format. False when OCR is off, the plug-in is missing or refused, or it
    // failed or was stopped; the output is then not written.
    // `words`, when given, receives the number of words recognised.
    bool ConvertWithOcrPlugin(const std::u16string& output, const std::vector<int>& pages, bool gray,
                              const std::u16string& creator, int* words = nullptr);
    // Writes the picture of the index-th page handed to the plug-in as a PNG file in
    // folder, at the largest of 300, 200, 150, 96 and 72 dpi within 25,000,000 pixels,
    // confined to the page region when one is set; its path goes to `path`.
    bool WriteOcrPagePicture(int index, bool gray, const std::string& folder, std::string& path);
    // The file name of a page's picture in folder.
    std::string OcrPicturePath(int pageIndex, const std::string& folder) const;
    // Plans the pictures from the index-th on that other threads can draw, a few ahead.
    void DrawOcrPicturesAhead(int index, bool gray, const std::string& folder);

    // Reads and analyses one page (0-based) into the page domain. width and height
    // receive the page size in twips (US Letter until the page is read); margins
    // receive the page's margins, at least `defaults`. False when the page could not
    // be read or analysed.
    bool AnalyzePage(int pageIndex, int& width, int& height, const PageMargins& defaults, PageMargins& margins);
    // The same without margins, for the exports that write the page's lines where they
    // stand (plain text, HTML): no flowing lines, no line layout and no paragraphs, so
    // each line chain of the page stays one line.
    bool AnalyzePage(int pageIndex, int& width, int& height);
    // Both of the above: margins only when both are given.
    bool AnalyzePage(int pageIndex, int& width, int& height, const PageMargins* defaults, PageMargins* margins);
    // The passes that take a page just read to where the region split starts. marginRect,
    // when given, receives the page's margins, at least defaultRect; countScan counts the page
    // as a full-page picture or an empty page when it is one.
    void PrepareReadPage(int width, int height, const TwipsRect& defaultRect, TwipsRect* marginRect, bool countScan);
    // Whether the page as prepared could be read again to the same objects without
    // touching what the first reading left: it made no image record and no object
    // carries a clip.
    bool CanReadPageAgain() const;
    // The page read again with the same turn and prepared, in a domain of its own and in
    // the form CloneDomain gives, with rootFields' own fields; the analysed page, its
    // clips, the counters and the statistics stay as they are. Null when the reading fails
    // or does not come out as the first one did (its fingerprint differs).
    std::unique_ptr<PDFObjectDomain> ReadPageAgain(int pageIndex, const pdfl::ASFixedMatrix& rotation,
                                                   const PageMargins& defaults, const PDFObjectDomain& rootFields,
                                                   std::uint64_t fingerprint);

    // The 0-based indexes of the pages the ranges select, in order, each once.
    std::vector<int> GetSelectedPages(std::span<const PageRange> ranges) const;

    // The content walker: every element of `content` into the page domain, with the
    // current matrix, the opacity factors of enclosing forms, the clip, whether the
    // content is drawn in an opaque context and the enclosing blend mode. A damaged
    // element is counted and skipped.
    void ReadContent(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix, pdfl::ASFixed fillFactor,
                     pdfl::ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext, int enclosingBlendMode);
    void ReadForm(const pdfl::PDEForm& form, const pdfl::ASFixedMatrix& matrix, const PDFGraphicState* state,
                  pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext);
    // patternSpace, when given, is the space the fill's pattern is placed in (the current
    // matrix of the content holding the path).
    bool ReadPath(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix, const PDFGraphicState* state,
                  pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext,
                  int enclosingBlendMode, const pdfl::ASFixedMatrix* patternSpace = nullptr);
    // A shape filled with a tiling pattern gets the picture of one repeat and its size, or
    // the pattern's average colour (PDFDocument_Patterns.cpp); false when the fill is no
    // tiling pattern or could not be drawn.
    bool ReadTilingPatternFill(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& currentMatrix, PDFShape& shape);
    // Clips (PDFDocument_Clips.cpp): one shared container per distinct clip state of the
    // page, owned by the clip domain. Null results leave the element unclipped.
    PDFClipContainer* BuildElementClip(const pdfl::PDEElement& element, const pdfl::ASFixedMatrix& matrix,
                                       PDFClipContainer* parent, bool* hasTextClip);
    PDFClipContainer* BuildRectClip(pdfl::ASFixed left, pdfl::ASFixed bottom, pdfl::ASFixed right, pdfl::ASFixed top,
                                    const pdfl::ASFixedMatrix& matrix, PDFClipContainer* parent);
    PDFClipContainer* BuildPathClip(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix,
                                    PDFClipContainer* parent);
    bool AddPathClip(PDFClipContainer& clip, const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix);
    bool AddRectClip(PDFClipContainer& clip, pdfl::ASFixed left, pdfl::ASFixed bottom, pdfl::ASFixed right,
                     pdfl::ASFixed top, const pdfl::ASFixedMatrix& matrix);
    bool AddTextClip(PDFClipContainer& clip, const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix);
    bool AddContainerClip(PDFClipContainer& clip, const pdfl::PDEContainer& container,
                          const pdfl::ASFixedMatrix& matrix, bool* hasTextClip, int* expectedCount, int depth = 0);
    // The registered container equal to `clip`, or `clip` itself, now registered; null
    // for a container without members.
    PDFClipContainer* RegisterClipContainer(std::unique_ptr<PDFClipContainer> clip);
    // Every container of the clip domain simplified against the page box (device twips).
    void SimplifyClips();
    // Clip application (PDFDocument_ClipApply.cpp): shapes cut, pictures cropped, text
    // outside its clip removed; afterwards no page object carries a clip.
    void ApplyClips();
    // The outline of a picture's quad cut by its whole clip; *changed tells whether the
    // clip took anything off.
    std::unique_ptr<PDFShape> CutPictureOutline(const PDFImage& image, PDFClipContainer* clip, bool* changed);
    // A picture whose clip left `outline` of it: drawn as the outline filled with the
    // picture where the writer can (true: the picture is replaced), else its pixels
    // outside the outline made clear (false).
    bool ShowPictureWithinOutline(PDFImage* image, const PDFShape& outline);
    void CropImageToRect(PDFImage* image, int left, int top, int right, int bottom, int clipLeft, int clipTop,
                         int clipRight, int clipBottom);
    bool ClipShape(PDFShape* shape, PDFClipContainer* clip);
    // The page region: objects not wholly inside it are removed.
    void ApplyRegionSelection();
    // Shadings (PDFDocument_Shadings.cpp): approximated by gradient strips and filled
    // shapes in their colours.
    void ReadShading(const pdfl::PDEShading& shading, const pdfl::ASFixedMatrix& matrix, const PDFGraphicState* state,
                     pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext);
    // A path filled with a shading pattern drawn as the shading clipped to the path;
    // false when the path is not one (read it as an ordinary path).
    bool ReadShadingPatternFill(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& currentMatrix,
                                const pdfl::ASFixedMatrix& elementMatrix, const PDFGraphicState* state,
                                pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                                bool opaqueContext);
    // Reads one page (0-based) into the page domain, turned by `rotation`: its
    // geometry, then its content. False when the library could not read it.
    bool ReadPage(int pageIndex, const pdfl::ASFixedMatrix& rotation, int& width, int& height);
    // Every character of a text element into `target`, one text run per character,
    // the characters of one library run linked in content order. False when the text
    // switch is off or there is no target.
    bool ReadTextRuns(PDFObjectDomain* target, const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix,
                      pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                      bool opaqueContext, bool asClip);
    // One character of a library run; null when it is dropped (counted). `shared` holds
    // what the run's characters have in common, worked out once.
    std::unique_ptr<PDFTextRun> ReadTextElement(const pdfl::PDETextRunData& textRun, const pdfl::PDETextChar& textChar,
                                                TextRunShared& shared, const pdfl::ASFixedMatrix& matrix, PDFFont* font,
                                                const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                                                pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                                                bool opaqueContext, bool asClip);

    // The page's annotations: link areas into the page domain's link list, the normal
    // appearance of every visible annotation read like page content. `matrix` maps the
    // library's page space to the walk's space, `deviceMatrix` that space to the page's
    // y-down points. Unusable annotations are skipped with a log line.
    void ReadAnnotations(const pdfl::PDPage& page, const pdfl::ASFixedMatrix& matrix,
                         const pdfl::ASFixedMatrix& deviceMatrix, int pageWidth, int pageHeight);
    // The annotation's normal appearance fitted onto its rectangle and read like page
    // content; nothing when it has none.
    bool ReadAnnotationAppearance(const pdfl::PDAnnot& annot, const pdfl::CosObj& dict,
                                  const pdfl::ASFixedRect& rect, const pdfl::ASFixedMatrix& matrix);
    // A rectangle of the library's page space as page twips.
    TwipsRect DeviceRectInTwips(const pdfl::ASFixedRect& rect, const pdfl::ASFixedMatrix& matrix,
                                const pdfl::ASFixedMatrix& deviceMatrix) const;
    // Word and RTF output: whether the widget's field becomes a framed text area (text
    // fields, check boxes and radio buttons that are not read-only).
    bool IsConvertedField(const pdfl::CosObj& widget);
    // The field's framed box over its rectangle (library page space, mapped like
    // ReadAnnotations maps it): the page-domain objects first to end (the widget's
    // appearance) move into it when all are text; without them, one box per comb cell,
    // each holding an empty run in the field's own font, size and colour.
    void ReadFieldWidget(const pdfl::CosObj& widget, const pdfl::ASFixedRect& rect, const pdfl::ASFixedMatrix& matrix,
                         const pdfl::ASFixedMatrix& deviceMatrix, int firstObject, int endObject);
    // The fonts of the interactive form's default resources and of the page's resources,
    // under their resource names, for the fields' default appearances; false when the
    // document has no interactive form.
    bool RegisterAcroFormFonts(const pdfl::PDPage& page);
    // What the catalogue surely lacks (nothing when it cannot be read).
    CatalogFacts ReadCatalogFacts();
    // Registers every font of the dictionary's Resources (else DR) Font dictionary under
    // its name; the number registered.
    int RegisterResourceFonts(const pdfl::CosObj& dict);
    // A run without characters in a field's font, size and colour on the left edge of a
    // field cell, from top to bottom of the field (walk space, y up).
    std::unique_ptr<PDFTextRun> MakeEmptyFieldRun(PDFFont& font, const DefaultAppearance& appearance,
                                                  pdfl::ASFixed left, pdfl::ASFixed top, pdfl::ASFixed bottom);
    // A field's default appearance ("/Helv 12 Tf 0 0 1 rg"): the font's resource name,
    // its size and colour. Accepted: the font, size and Tf, then nothing, a grey ("g"),
    // an RGB ("rg"), a CMYK ("k") colour, or a grey and a CMYK colour (the CMYK one
    // wins). False (counted) for anything else.
    bool ParseDefaultAppearance(std::string_view text, DefaultAppearance& out);
    // The size token and the colour tokens of a default appearance in the device
    // family (1 grey, 2 RGB, 3 CMYK; 0 no colour, black).
    bool ParseAppearanceColor(std::string_view sizeToken, std::span<const std::string_view> colourTokens, int family,
                              DefaultAppearance& out);
    // The link annotation's target: a URI, or "bkm://bkmpage<n>" for a page of this
    // document; nothing when it has none the outputs can use.
    std::optional<std::string> GetLinkTarget(const pdfl::CosObj& annot);
    // The destination array of a named destination (the catalogue's Dests dictionary,
    // then the Dests name tree); a null object when there is none.
    pdfl::CosObj ResolveNamedDest(const pdfl::CosObj& name);
    // "bkm://bkmpage<n>" for the destination's page (0-based); nothing when the array
    // does not start with a page of this document.
    std::optional<std::string> DestToAnchor(const pdfl::CosObj& destination);

    // Writes the analysed tree of `domain` through the writer: text columns as text
    // boxes or flowing text areas, lines as paragraphs, shapes, pictures and tables.
    void EmitPage(MSWordWriter& writer, PDFObjectDomain& domain, bool asTextBox, bool asTextArea,
                  const TwipsRect& area, bool inCell);
    void EmitShape(MSWordWriter& writer, const PDFShape& shape);
    void EmitTable(MSWordWriter& writer, PDFTable& table, const PDFObjectDomain& parent);
    void EmitAnchored(MSWordWriter& writer, PDFObject& object);
    void SetShapeStyles(MSWordWriter& writer, const PDFObject& object, double scale);

    // Pictures: image elements to page objects, the document's image records, the
    // image page passes and their emission (PDFDocument_Images*.cpp).
    void ReadImage(const pdfl::PDEImage& image, const pdfl::ASFixedMatrix& matrix, const PDFGraphicState* state,
                   pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext);
    std::unique_ptr<PDFObject> BuildImageObject(const pdfl::PDEImage& image, const pdfl::ASFixedMatrix& matrix,
                                                const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                                                pdfl::ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext);
    // The record of an image element (an object's first build on this page); null when it
    // is skipped. `complete` turns false when a mask or opacity of it could not be read.
    PDF_IMAGE_DATA* BuildImageRecord(const pdfl::PDEImage& image, const pdfl::PDEImageAttrs& attrs,
                                     const PDFGraphicState* state, pdfl::ASFixed fillFactor, int id, bool& complete);
    // The document kind as a picture's build sees it: MOBI and HTML build differently,
    // EPUB and DOC alike (their PNGs compressed whole), every other kind alike (-1).
    int KindSeenByImageBuild() const;
    // The PNG encoder options of the pictures kept in image records: the book's and the
    // Word document's are compressed whole by libdeflate (the same pixels and layout as
    // libpng's file, in less work); other kinds keep libpng's bytes.
    std::uint32_t RecordPngOptions() const;
    std::unique_ptr<PDFObject> MakeImageObject(PDF_IMAGE_DATA* record, const pdfl::ASFixedMatrix& matrix,
                                               const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                                               pdfl::ASFixed strokeFactor, bool interpolate, PDFClipContainer* clip,
                                               bool opaqueContext);
    // The first record built from the PDF image object `objectKey`; null for -1.
    PDF_IMAGE_DATA* FindImageData(int objectKey) const;
    // The record of a picture given as a packed DIB (24 or 1 bits kind) with an optional
    // opacity mask in the bitmap's row order; an existing record when the key or the
    // encoded bytes match one. Null when it cannot be encoded. A drawn region (a page drawn
    // as one picture) is kept in the cache by its source instead of its pixels, and its
    // record keeps its pixels for the writers that rework it.
    PDF_IMAGE_DATA* BuildImageData(int objectKey, std::vector<std::uint8_t>&& dib, int width, int height, int bitsKind,
                                   std::int32_t keyColor, std::vector<std::uint8_t>&& mask, int maskWidth,
                                   int maskHeight, bool forcePng, int dpi, bool drawnRegion = false);
    // A built record: kept in the document's cache with its inputs when `keep`, given
    // its id and added to the page's records.
    PDF_IMAGE_DATA* KeepImageData(std::unique_ptr<PDF_IMAGE_DATA> record, bool keep,
                                  const ImageRecordCache::Settings& settings, std::vector<std::uint8_t>&& dib,
                                  std::vector<std::uint8_t>&& mask);
    PDF_IMAGE_DATA* AddImageData(std::unique_ptr<PDF_IMAGE_DATA> record);
    PDF_IMAGE_DATA* AddEncodedImageData(std::vector<std::uint8_t>&& png, int width, int height, std::int32_t keyColor,
                                        bool gray);
    void ClearImageData();
    std::size_t GetImageDataCount() const { return m_imageRecords.size(); }
    // Page passes: upright pictures at a usable resolution; pictures cut into tiles
    // joined (false when the page has no objects).
    void NormalizeImage();
    bool MergeImageTiles();
    // Invisible text over pictures covering most of the page is a scan's text layer: it
    // becomes the page's visible text and the scan pictures it replaces go; invisible
    // text anywhere else is dropped (PDFDocument_TextLayer.cpp).
    void ResolveInvisibleText();
    void EmitImage(MSWordWriter& writer, PDFImage& image);
    // prefix + base name + record id + "." + extension; empty for null or a bad format.
    std::string ImageFileName(const PDF_IMAGE_DATA* record, int format, const std::string& prefix) const;

    // Deals a long stroked path out into pieces of about 4000 points, each starting
    // with a move, and adds them to the page domain.
    bool AddStrokedPathInPieces(const PDFShape& shape);
    // The page's objects as the walker and the layout passes leave them.
    PDFObjectDomain& GetPageDomain() { return *m_pageDomain; }
    // The keys of the text-matrix scales of the page read last (PDFTextRun::scaleKey).
    const TextScaleKeys& GetTextScales() const { return m_textScales; }

    // The writer's within-limits answer of the last conversion loop.
    bool GetWriterResult() const { return m_writerWithinLimits; }
    // What the last conversion loop could not carry over into its output.
    const ConversionLosses& GetLosses() const { return m_losses; }
    // Counts a picture of the page that the output cannot take (logged by the caller).
    void NotePictureNotWritten() { ++m_losses.picturesNotWritten; }
    // Whether the content of a page (0-based) draws any picture.
    bool PageHasPictures(int pageIndex) const;

    // ---- PDF tools page operations (PDFDocument_PageTools.cpp) ----
    // Every operation builds a new document, reports (page, total) progress (a false
    // answer stops it) and saves through SaveAndClose; false on any failure, with the
    // reason in GetToolError(). Ranges are 1-based pairs as GetSelectedPages reads them.
    struct MergeSource {
        std::u16string path;
        std::vector<PageRange> ranges;
    };
    // One byte per page, 1 where a range covers it; empty when pageCount <= 0.
    static std::vector<std::uint8_t> MakePageMask(int pageCount, std::span<const PageRange> ranges);
    // A new page after afterIndex (-1 = first) of target with the source page's crop box
    // as media box, its rotation and its content filtered by the four switches.
    bool CopyPage(const pdfl::PDDoc& target, int afterIndex, const pdfl::PDDoc& source, int sourcePage,
                  bool keepPaths, bool keepImages, bool keepText, bool keepRotatedText);
    pdfl::PDDoc CreateSinglePageDoc(int page, bool keepPaths, bool keepImages, bool keepText, bool keepRotatedText);
    // The covered pages (inverted: the others) in document order; empty when nothing
    // was copied, a copy failed or the progress answer was false.
    pdfl::PDDoc CreateDocFromSelection(std::span<const PageRange> ranges, bool invert);
    bool ExtractPages(const std::u16string& output, std::span<const PageRange> ranges);
    bool DeletePages(const std::u16string& output, std::span<const PageRange> ranges);
    // resultList receives every written path followed by "|".
    bool SplitPages(const std::u16string& folder, std::span<const PageRange> ranges, std::u16string& resultList);
    bool SplitEvenPages(const std::u16string& folder, std::u16string& resultList);
    bool SplitOddPages(const std::u16string& folder, std::u16string& resultList);
    bool SplitEvery(const std::u16string& folder, int pagesPerFile, std::u16string& resultList);
    // One file per part (first, last): output base + "_page[n].pdf" for single pages,
    // "_page[first-last].pdf" otherwise. A stop removes the files this call wrote.
    bool SplitIntoFiles(const std::u16string& folder, std::span<const PageRange> parts, bool singlePages,
                        std::u16string& resultList);
    bool InsertPages(const std::u16string& output, const std::u16string& otherPath,
                     std::span<const PageRange> otherRanges, int afterPage);
    bool MergeFiles(const std::u16string& output, std::span<const MergeSource> sources);
    bool MergeByInsert(const std::u16string& output, std::span<const MergeSource> sources);
    // Opens every source in turn and lets add put its pages into the new document
    // (the number added, or -1 for a failure), then saves; progress per source.
    using MergeStep = std::function<int(PDFDocument& source, const MergeSource& item, const pdfl::PDDoc& target)>;
    bool MergeEach(const std::u16string& output, std::span<const MergeSource> sources, const MergeStep& add);
    // method: 0 none (copy only), 1 RC4 40-bit, 2 RC4 128-bit, 3 AES 128-bit.
    // Passwords are 8-bit strings of at most 255 bytes.
    bool SaveWithSecurity(const std::u16string& output, const std::string& userPassword,
                          const std::string& ownerPassword, int method, bool allowPrinting, bool allowChanges,
                          bool allowCopying, bool allowComments, bool allowFormFilling, bool allowAssembly);
    // Saves with the save flags and closes the document (also on failure).
    bool SaveAndClose(pdfl::PDDoc& document, const std::u16string& path, std::uint32_t saveFlags, int value);
    // Output folder + "/" + the source's file name without its last extension.
    std::u16string MakeOutputBase(const std::u16string& folder) const;
    // Why the last PDF tools operation failed (never holds a password).
    const std::string& GetToolError() const { return m_toolError; }
    // Text element filters of the page copy.
    bool AllTextRunsHorizontal(const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix);
    pdfl::PDEText RemoveHorizontalTextRuns(const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix);
    void FilterContent(const pdfl::PDEContent& source, const pdfl::PDEContent& target,
                       const pdfl::ASFixedMatrix& matrix, bool keepPaths, bool keepImages, bool keepText,
                       bool keepRotatedText);
    bool RemoveElements(const pdfl::PDEContent& content, const pdfl::ASFixedMatrix& matrix, bool removePaths,
                        bool removeImages, bool removeText, bool keepRotatedText);

    // ---- Page drawing and image export (PDFDocument_Render.cpp) ----
    // Image types of ExportImages.
    enum ExportImageType : int { kExportJpeg = 0, kExportTiff = 1, kExportPng = 2, kExportBmp = 3, kExportGif = 4 };
    // The page (0-based) of doc drawn as displayed at dpi (extra, when given, applied
    // after the scaling) into a packed DIB: 8-bit gray or 24-bit colour, white paper, the
    // drawing's top row in the DIB's first stored row. Invalid when the page is empty,
    // has more than pixelLimit (> 0) pixels or cannot be drawn. With the OCR limit
    // (25,000,000) and a page region set, everything outside the region is white.
    // m_drawingRefused is set when the library refused the page as too much work to draw.
    PackedDib RenderPageToBitmap(const pdfl::PDDoc& doc, int pageIndex, const pdfl::ASFixedMatrix* extra, int dpi,
                                 bool smoothing, bool gray, std::int64_t pixelLimit);
    // The selected pages as picture files (type: ExportImageType): one per page named
    // folder + base name + "_%04d" (1-based page) + extension, or explicitPath; with
    // multiPage a TIFF holds every page (folder + base name + ".tif"). options: for JPEG
    // quality step in bits 0-3 (quality 10 n + 5), 0x10 no chroma subsampling, 0x20
    // optimised tables, 0x40 gray, 0x80 progressive; for TIFF 0 none, 1 CCITT Group 4
    // (black and white), others LZW. With pixelLimit > 0 each page is drawn at the first
    // of 300, 200, 150, 96, 72 dpi that fits. firstPath receives the first file's path.
    // Every file appears complete or not at all; false on any failure or a false
    // progress answer (files of earlier pages stay).
    [[nodiscard]] bool ExportImages(const std::u16string& folder, std::u16string& firstPath, int type,
                                    std::span<const PageRange> ranges, std::uint32_t options, bool multiPage,
                                    const std::u16string* explicitPath, bool gray, std::int64_t pixelLimit);
    // The page's graphics (text too when keepText) drawn at dpi from a one-page copy
    // filtered by the shapes and images switches, as a new picture record; the caller
    // places the image. region, when given, is applied after the scaling. Null when
    // nothing is open or the page cannot be drawn.
    std::unique_ptr<PDFImage> RasterizeRegion(int pageIndex, const pdfl::ASFixedMatrix* region, int dpi,
                                              bool keepText);
    // RasterizeRegion's drawing and record, without the document's cache of drawn regions.
    PDF_IMAGE_DATA* DrawRegion(int pageIndex, const pdfl::ASFixedMatrix* region, int dpi, bool keepText);
    // A page of more than 3500 independent shapes and images (for HTML with the
    // background switch: any) gets its graphics drawn into one picture (300 dpi, else
    // 150; HTML 96) behind the text, and loses its vector objects; a picture of nothing
    // but paper is left out. True when the graphics were replaced (margins change).
    bool RasterizeComplexGraphics(int pageIndex, int width, int height);
    // One page for an export, drawn from the document or else from a one-page copy;
    // fileDpi receives the resolution to record in the file.
    PackedDib RenderExportPage(int pageIndex, bool gray, std::int64_t pixelLimit, int& fileDpi);
    // The drawn page (rows top first, colours blue first) as the kit's bitmap ready to
    // encode: reduced to black and white or gray where that loses nothing (or as the
    // options ask), upright, with its dpi and the encoder options. A gray page is tested
    // and copied in one pass over the drawing.
    bool PrepareExportImage(imaging::CxImage& image, const pdfl::PDPagePixels& page, int type, std::uint32_t options,
                            int fileDpi);

    // Angle (16.16 degrees, 0 <= angle < 360) of the matrix's first axis, both axis
    // lengths, and whether the second axis turns clockwise from the first; true when
    // the axes are perpendicular within 0.03 radian.
    // Lengths are in the matrix's own 16.16 units, truncated.
    bool GetQuadGeometry(const pdfl::ASFixedMatrix* m, int* angle, int* width, int* height, int* mirrored);

protected:
    // Close without giving the freed heap back; true when a document was open.
    bool CloseKeepingHeap();

    // First, so destroyed last.
    HeapReturnOnDestruction m_heapReturn;
    std::u16string m_path;
    double m_pageScale = 1.0;
    // The current page's matrices: library page space to the walk's space, and that
    // space to the y-down twips of the page objects.
    pdfl::ASFixedMatrix m_pageMatrix;
    pdfl::ASFixedMatrix m_objectMatrix;
    pdfl::PDDoc m_doc;
    int m_pageCount = -1;

    std::optional<std::u16string> m_title;
    std::optional<std::u16string> m_author;
    std::optional<std::u16string> m_subject;
    std::optional<std::u16string> m_keywords;
    std::optional<std::u16string> m_creator;
    std::optional<std::u16string> m_producer;
    std::optional<std::u16string> m_creationDate;
    std::optional<std::u16string> m_modDate;

    int m_resolution = 300;
    bool m_smoothing = true;
    bool m_drawingRefused = false;  // see RenderPageToBitmap
    std::u16string m_folder;
    std::u16string m_baseName;

    ProgressCallback m_progressCallback = nullptr;
    void* m_progressUserData = nullptr;
    PasswordCallback m_passwordCallback = nullptr;
    void* m_passwordUserData = nullptr;

    // Counters of the scanned-document decision, zeroed for every loop.
    struct ScanCounters {
        int regions = 0;
        int fullPageImagePages = 0;
        int grayFullPageImagePages = 0;
        int emptyPages = 0;
        int pagesToConvert = 0;
        int analysedPages = 0;
    };
    ScanCounters m_scan;

    bool m_hasPageRegion = false;
    pdfl::ASFixedPoint m_regionTopLeft;
    pdfl::ASFixedPoint m_regionBottomRight;

    const void* m_owner = nullptr;
    bool m_htmlBackgroundImage = false;
    int m_htmlVerticalOffset = 0;
    // The pages (0-based, increasing) the running writer conversion writes; empty outside
    // one. A link to a page is numbered by the page's place among them.
    std::vector<int> m_writtenPages;
    // The Dests name tree, read once on the first name looked up there: a link-heavy
    // document resolves hundreds of names in it.
    std::optional<pdfl::PDNameTreeIndex> m_namedDestinations;
    // A page worker's: the tree's table as the first worker to look a name up read it.
    std::shared_ptr<class SharedNamedDestinations> m_sharedDestinations;
    // A page worker's opening takes the converting document's page list instead of
    // walking the page tree again (each walk keeps every page object parsed); used once.
    std::shared_ptr<const pdfl::PDDocKnownPages> m_knownPages;
    // A page worker of a long document reads its pages' links apart
    // (pdfl::PDPageGetAnnotsLinksApart): each worker meets pages of every part of the
    // document, and its reading would otherwise keep every link it met. A link read apart
    // costs more than a link read and kept, which the conversion's own reading, alone with
    // the document, need not pay.
    bool m_linksApart = false;
    // Up to this many pages a reading keeps the links and named destinations it reads:
    // they cost it a few KB each, less than reading them apart (a second reading of the
    // file, which parses again the object streams they lie in). A longer document's
    // readings read them apart, or the readings would grow with the page count.
    static constexpr int kPagesWithLinksKept = 256;
    // What the reading that started the page workers found the catalogue without: a
    // worker then does not read the catalogue for it (a catalogue can hold a long
    // document's page labels, which every reading would keep).
    CatalogFacts m_catalogFacts;
    // The pages handed to the OCR plug-in while it converts; null otherwise.
    const std::vector<int>* m_ocrPages = nullptr;
    // While the plug-in converts: the page pictures being drawn ahead on other threads.
    std::shared_ptr<class OcrPictureDrawing> m_ocrDrawing;
    std::vector<bool> m_ocrPicturesPlanned;  // by index of m_ocrPages
    bool m_writerWithinLimits = true;
    int m_pageWorkers = 1;
    double m_workerStartSeconds = 0.04;
    // The password that opened the file, for the page workers' readings of it; wiped at
    // Close. Never written anywhere.
    std::u16string m_openPassword;
    ConversionLosses m_losses;
    int m_progressSuppression = 0;

    // The pictures of the current page; declared before the domains so that the page
    // objects pointing at them go first.
    std::vector<std::unique_ptr<PDF_IMAGE_DATA>> m_imageRecords;
    int m_nextImageId = 0;
    // Large pictures already built, kept across this document's pages and exports.
    ImageRecordCache m_imageRecordCache;
    // The last picture re-encoded for a writer, for the next showing of the same picture.
    ReworkedPictureMemo m_lastReworkedPicture;

    // Page objects of the current page, and the clip containers its content met.
    std::unique_ptr<PDFObjectDomain> m_pageDomain;
    std::unique_ptr<PDFObjectDomain> m_clipDomain;
    int m_contentDepth = 0;
    // The registered containers and the clip work of the current page.
    ClipPageState m_clipState;
    // The current page's box in the walk's space (what shadings without a clip fill).
    pdfl::ASFixedRect m_walkPageBox{};
    // Content order of the page's objects (text: one step per character).
    int m_sequence = 0;
    // The current page's graphic states as converted, by the library state they came from.
    PDFGraphicStateMemo m_graphicStates;
    // The current page's text-matrix scales, by the keys its runs hold.
    TextScaleKeys m_textScales;
    // Tiling patterns drawn for the current page.
    int m_patternDraws = 0;

    // The document's fonts, read once each and kept until Close.
    std::unique_ptr<PDFFontFileCollection> m_fontFiles;
    std::unique_ptr<PDFFontCollection> m_fonts;
    // The system fonts, empty until EnumerateSystemFonts.
    std::shared_ptr<const std::vector<SystemFontRecord>> m_systemFonts;
    std::unique_ptr<OcrGlyphRecognizer> m_glyphRecognizer;  // the fonts' door to the OCR plug-in
    std::unique_ptr<Type3ContentProbes> m_type3Probes;      // glyph procedures read by the content reader
    pdfl::PDPage m_currentPage;

    std::string m_toolError;

    // The embedded writers, one per output kind, living as long as the document.
    std::unique_ptr<MSWordWriter> m_rtfWriter;
    std::unique_ptr<MSWordWriter> m_docWriter;
    std::unique_ptr<EpubWriter> m_epubWriter;
    std::unique_ptr<MSWordWriter> m_mobiWriter;
    std::unique_ptr<MSWordWriter> m_excelWriter;
};

// True when every pixel of the 24-bit image (rows padded to 4 bytes) has equal
// channels; blackAndWhite then tells whether every pixel is 0 or 255.
bool IsGrayBitmap(std::span<const std::uint8_t> pixels, int width, int height, bool* blackAndWhite);

// The key's value in the dictionary or, when absent, in the nearest Parent that has it;
// a null object when none has it or the parents form a loop.
pdfl::CosObj GetInheritedKey(const pdfl::CosObj& dict, std::string_view key);

// Removes a file an export left unfinished; nothing when it is not there.
void RemoveExportFile(const std::u16string& path);
