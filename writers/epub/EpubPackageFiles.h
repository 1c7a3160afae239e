#pragma once

// The texts of an EPUB 2 book's fixed files: the OCF container, the OPF package
// document, the NCX navigation file and the frame of each XHTML content file. Lines
// end in '\n' here; the writer stores them with CR LF.

#include "writers/epub/XhtmlBuilder.h"

#include <string>
#include <string_view>
#include <vector>

namespace epubfiles {

// What the package files say about the book; every text already escaped, 7-bit.
struct BookMetadata {
    std::string title;
    std::string author;   // empty: no creator or publisher
    std::string subject;  // empty: no subject
    std::string generator;
    std::string bookId;   // UUID, upper-case, without braces
};

std::string ContainerXml();
// contentFiles: the content files' names ("content0.xhtml"), in reading order.
std::string PackageDocument(const BookMetadata& book, const std::vector<std::string>& contentFiles,
                            const std::vector<BookImage>& images);
std::string NavigationFile(const BookMetadata& book, const std::vector<std::string>& contentFiles);
// body: the file's markup; empty gives one empty paragraph.
std::string ContentDocument(const BookMetadata& book, std::string_view body);

// The text as the book stores it: every '\n' preceded by '\r'.
std::string WithCrLf(std::string_view text);

}  // namespace epubfiles
