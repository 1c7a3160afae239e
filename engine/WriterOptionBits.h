#pragma once

// What a conversion reads from each page and which page-pipeline stages run. The
// export entry points fill it; the content walker, the page pipeline and the writer
// read it.
struct DocumentOptions {
    bool images = true;           // read image elements
    bool paths = true;            // read vector paths
    bool text = true;             // read text runs; fill the installed-font catalogue first
    bool shadings = true;
    bool mergeImageTiles = true;
    bool joinShapes = true;
    bool removeHidden = false;    // hidden-object removal
    bool useMediaBox = false;     // media box instead of crop box
    bool autoRotate = true;
    bool applyClip = true;        // apply clip containers to the page objects
    int textMode = 0;             // 2 = plain-text export
    int ocrSetting = 0;           // 0 automatic, 1 always, 2 never
    int writerBits = 0;           // handed to MSWordWriter::Open
};

// Writer option bits handed to MSWordWriter::Open.
inline constexpr int kWriterExcelOneSheet = 0x001;
inline constexpr int kWriterNoImages = 0x002;
inline constexpr int kWriterEbookNoHyperlinks = 0x004;
inline constexpr int kWriterEbookNoFormatting = 0x008;
inline constexpr int kWriterEbookGrayImages = 0x010;
inline constexpr int kWriterExcelInsertColumns = 0x100;
inline constexpr int kWriterExcelColumnWidths = 0x200;
inline constexpr int kWriterExcelSheetPerTable = 0x400;
inline constexpr int kWriterExcelTablesOnly = 0x800;
