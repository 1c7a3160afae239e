#pragma once
// Which road a document takes to PDF, by its extension (from the last dot of the file
// name, compared without regard to case).

#include <string_view>

bool IsWordFileType(std::u16string_view path);
bool IsExcelFileType(std::u16string_view path);
bool IsImageFileType(std::u16string_view path);
bool IsPrintToFileType(std::u16string_view path);
// OpenDocument text, spreadsheet and presentation: LibreOffice's own formats.
bool IsOpenDocumentFileType(std::u16string_view path);
