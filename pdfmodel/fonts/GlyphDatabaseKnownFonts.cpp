/*
 * Holds a fixed table of font faces and answers two questions about it: which row carries a given
 * name, and what a given row says. A name goes to FindKnownFont, which compares it with the full
 * and PostScript names of the rows and gives back a row number or -1. That number then goes to
 * GetKnownFont for the whole row, or to GetKnownFontName for one name to show. The row number is
 * the only thing passed between them. The table is constant, so the functions need no set-up and
 * may be called in any order.
 */
#include "pdfmodel/fonts/GlyphDatabaseKnownFonts.h"

#include <algorithm>
#include <cctype>

namespace {

// Weights, angles and PANOSE values are product data; rows without a known PANOSE keep
// zeros. Rows whose glyphs the database holds are rendered from free faces of the same
// metrics (see tools/recdata).
constexpr KNOWN_FONT kKnownFonts[kKnownFontCount] = {
    {700, 0, "Book Antiqua Bold", "Book Antiqua", "BookAntiqua-Bold", "Bold", {2, 4, 7, 2, 5, 3, 5, 3, 3, 4}},  // 0
    {700, -12, "Book Antiqua Bold Italic", "Book Antiqua", "BookAntiqua-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 1
    {400, -12, "Book Antiqua Italic", "Book Antiqua", "BookAntiqua-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 2
    {400, 0, "Arial", "Arial", "ArialMT", "Regular", {2, 11, 6, 4, 2, 2, 2, 2, 2, 4}},  // 3
    {700, 0, "Arial Bold", "Arial", "Arial-BoldMT", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 4
    {700, -12, "Arial Bold Italic", "Arial", "Arial-BoldItalicMT", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 5
    {400, -12, "Arial Italic", "Arial", "Arial-ItalicMT", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 6
    {400, 0, "Arial Narrow", "Arial Narrow", "ArialNarrow", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 7
    {700, 0, "Arial Narrow Bold", "Arial Narrow", "ArialNarrow-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 8
    {700, -12, "Arial Narrow Bold Italic", "Arial Narrow", "ArialNarrow-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 9
    {400, -12, "Arial Narrow Italic", "Arial Narrow", "ArialNarrow-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 10
    {900, 0, "Arial Black", "Arial Black", "Arial-Black", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 11
    {400, 0, "Book Antiqua", "Book Antiqua", "BookAntiqua", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 12
    {400, 0, "Bookman Old Style", "Bookman Old Style", "BookmanOldStyle", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 13
    {700, 0, "Bookman Old Style Bold", "Bookman Old Style", "BookmanOldStyle-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 14
    {700, -12, "Bookman Old Style Bold Italic", "Bookman Old Style", "BookmanOldStyle-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 15
    {400, -12, "Bookman Old Style Italic", "Bookman Old Style", "BookmanOldStyle-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 16
    {400, 0, "Calibri", "Calibri", "Calibri", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 17
    {700, 0, "Calibri Bold", "Calibri", "Calibri-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 18
    {400, -12, "Calibri Italic", "Calibri", "Calibri-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 19
    {700, -12, "Calibri Bold Italic", "Calibri", "Calibri-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 20
    {700, 0, "Californian FB Bold", "Californian FB", "CalifornianFB-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 21
    {400, -12, "Californian FB Italic", "Californian FB", "CalifornianFB-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 22
    {400, 0, "Californian FB", "Californian FB", "CalifornianFB-Reg", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 23
    {700, -12, "Cambria Bold Italic", "Cambria", "Cambria-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 24
    {700, 0, "Cambria Bold", "Cambria", "Cambria-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 25
    {400, -12, "Cambria Italic", "Cambria", "Cambria-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 26
    {400, 0, "Cambria", "Cambria", "Cambria", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 27
    {700, 0, "Classical Garamond Bold", "Classical Garamond", "ClassicalGaramondBT-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 28
    {700, -12, "Classical Garamond Bold Italic", "Classical Garamond", "ClassicalGaramondBT-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 29
    {400, 0, "Classical Garamond", "Classical Garamond", "ClassicalGaramondBT-Roman", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 30
    {400, -12, "Classical Garamond Italic", "Classical Garamond", "ClassicalGaramondBT-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 31
    {700, 0, "", "Computer Modern", "CMB10", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 32
    {700, 0, "", "Computer Modern", "CMBSY10", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 33
    {700, 0, "", "Computer Modern", "CMBX10", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 34
    {700, 0, "", "Computer Modern", "CMBX12", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 35
    {700, 0, "", "Computer Modern", "CMBX5", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 36
    {700, 0, "", "Computer Modern", "CMBX6", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 37
    {700, 0, "", "Computer Modern", "CMBX7", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 38
    {700, 0, "", "Computer Modern", "CMBX8", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 39
    {700, 0, "", "Computer Modern", "CMBX9", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 40
    {700, -14, "", "Computer Modern", "CMBXSL10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 41
    {700, -14, "", "Computer Modern", "CMBXTI10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 42
    {500, 0, "", "Computer Modern", "CMCSC10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 43
    {500, 0, "", "Computer Modern", "CMDUNH10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 44
    {500, 0, "", "Computer Modern", "cmex10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 45
    {500, 0, "", "Computer Modern", "cmex7", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 46
    {500, 0, "", "Computer Modern", "cmex8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 47
    {500, 0, "", "Computer Modern", "cmex9", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 48
    {500, 0, "", "Computer Modern", "CMFF10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 49
    {500, -14, "", "Computer Modern", "CMFI10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 50
    {700, -14, "", "Computer Modern", "CMFIB8", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 51
    {500, 0, "", "Computer Modern", "CMINCH", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 52
    {500, -14, "", "Computer Modern", "CMITT10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 53
    {500, -14, "", "Computer Modern", "CMMI10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 54
    {500, -14, "", "Computer Modern", "CMMI12", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 55
    {500, -14, "", "Computer Modern", "CMMI5", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 56
    {500, -14, "", "Computer Modern", "CMMI6", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 57
    {500, -14, "", "Computer Modern", "CMMI7", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 58
    {500, -14, "", "Computer Modern", "CMMI8", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 59
    {500, -14, "", "Computer Modern", "CMMI9", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 60
    {700, -14, "", "Computer Modern", "CMMIB10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 61
    {500, 0, "", "Computer Modern", "CMR10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 62
    {500, 0, "", "Computer Modern", "CMR12", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 63
    {500, 0, "", "Computer Modern", "CMR17", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 64
    {500, 0, "", "Computer Modern", "CMR5", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 65
    {500, 0, "", "Computer Modern", "CMR6", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 66
    {500, 0, "", "Computer Modern", "CMR7", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 67
    {500, 0, "", "Computer Modern", "CMR8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 68
    {500, 0, "", "Computer Modern", "CMR9", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 69
    {500, -14, "", "Computer Modern", "CMSL10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 70
    {500, -14, "", "Computer Modern", "CMSL12", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 71
    {500, -14, "", "Computer Modern", "CMSL8", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 72
    {500, -14, "", "Computer Modern", "CMSL9", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 73
    {500, -14, "", "Computer Modern", "CMSLTT10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 74
    {500, 0, "", "Computer Modern", "CMSS10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 75
    {500, 0, "", "Computer Modern", "CMSS12", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 76
    {500, 0, "", "Computer Modern", "CMSS17", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 77
    {500, 0, "", "Computer Modern", "CMSS8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 78
    {500, 0, "", "Computer Modern", "CMSS9", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 79
    {700, 0, "", "Computer Modern", "CMSSBX10", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 80
    {500, 0, "", "Computer Modern", "CMSSDC10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 81
    {500, -14, "", "Computer Modern", "CMSSI10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 82
    {500, -14, "", "Computer Modern", "CMSSI12", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 83
    {500, -14, "", "Computer Modern", "CMSSI17", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 84
    {500, -14, "", "Computer Modern", "CMSSI8", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 85
    {500, -14, "", "Computer Modern", "CMSSI9", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 86
    {500, 0, "", "Computer Modern", "CMSSQ8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 87
    {500, -14, "", "Computer Modern", "CMSSQI8", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 88
    {500, 0, "", "Computer Modern", "CMSY10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 89
    {500, 0, "", "Computer Modern", "CMSY5", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 90
    {500, 0, "", "Computer Modern", "CMSY6", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 91
    {500, 0, "", "Computer Modern", "CMSY7", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 92
    {500, 0, "", "Computer Modern", "CMSY8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 93
    {500, 0, "", "Computer Modern", "CMSY9", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 94
    {500, 0, "", "Computer Modern", "CMTCSC10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 95
    {500, 0, "", "Computer Modern", "CMTEX10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 96
    {500, 0, "", "Computer Modern", "CMTEX8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 97
    {500, 0, "", "Computer Modern", "CMTEX9", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 98
    {500, -14, "", "Computer Modern", "CMTI10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 99
    {500, -14, "", "Computer Modern", "CMTI12", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 100
    {500, -14, "", "Computer Modern", "CMTI7", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 101
    {500, -14, "", "Computer Modern", "CMTI8", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 102
    {500, -14, "", "Computer Modern", "CMTI9", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 103
    {500, 0, "", "Computer Modern", "CMTT10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 104
    {500, 0, "", "Computer Modern", "CMTT12", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 105
    {500, 0, "", "Computer Modern", "CMTT8", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 106
    {500, 0, "", "Computer Modern", "CMTT9", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 107
    {500, -14, "", "Computer Modern", "CMU10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 108
    {500, 0, "", "Computer Modern", "CMVTT10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 109
    {400, 0, "Comic Sans MS", "Comic Sans MS", "ComicSansMS", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 110
    {700, 0, "Comic Sans MS Bold", "Comic Sans MS", "ComicSansMS-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 111
    {700, 0, "Copperplate Gothic Bold", "Copperplate Gothic", "CopperplateGothic-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 112
    {700, 0, "", "Computer Modern", "dcbx10", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 113
    {500, 0, "", "Computer Modern", "dcr10", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 114
    {500, -14, "", "Computer Modern", "dcti10", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 115
    {400, 0, "Felix Titling", "Felix Titling", "FelixTitlingMT", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 116
    {700, 0, "Frutiger Bold", "Frutiger", "Frutiger-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 117
    {700, 0, "Frutiger Bold Condensed", "Frutiger", "Frutiger-BoldCn", "Bold Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 118
    {300, 0, "Frutiger Light", "Frutiger", "Frutiger-Light", "Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 119
    {300, 0, "Frutiger Light Condensed", "Frutiger", "Frutiger-LightCn", "Light Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 120
    {700, 0, "Futura Bold", "Futura", "Futura-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 121
    {400, -12, "Futura Book Italic", "Futura", "Futura-BookItalic", "Book Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 122
    {400, 0, "Futura Book", "Futura", "Futura-Book", "Book", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 123
    {900, 0, "Futura Heavy", "Futura", "Futura-Heavy", "Heavy", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 124
    {300, 0, "Futura Light", "Futura", "Futura-Light", "Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 125
    {500, 0, "Futura Medium", "Futura", "Futura-Medium", "Medium", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 126
    {700, 0, "Futura Bold", "Futura", "Futura-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 127
    {700, -12, "Futura Bold Oblique", "Futura", "Futura-BoldOblique", "Bold Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 128
    {400, 0, "Futura Book", "Futura", "Futura-Book", "Book", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 129
    {400, -12, "Futura Book Oblique", "Futura", "Futura-BookOblique", "Book Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 130
    {400, 0, "Futura", "Futura", "Futura", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 131
    {400, 0, "Garamond", "Garamond", "Garamond", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 132
    {700, 0, "Garamond Bold", "Garamond", "Garamond-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 133
    {400, -12, "Garamond Italic", "Garamond", "Garamond-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 134
    {400, 0, "Georgia", "Georgia", "Georgia", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 135
    {700, 0, "Georgia Bold", "Georgia", "Georgia-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 136
    {400, -12, "Georgia Italic", "Georgia", "Georgia-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 137
    {700, -12, "Georgia Bold Italic", "Georgia", "Georgia-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 138
    {600, 0, "Helvetica Black Semi Bold", "Helvetica", "Helvetica-Black-SemiBold", "Black Semi Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 139
    {900, 0, "Helvetica Black", "Helvetica", "Helvetica-Black", "Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 140
    {900, -12, "Helvetica Black Italic", "Helvetica", "Helvetica-BlackItalic", "Black Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 141
    {900, -12, "Helvetica Black Oblique", "Helvetica", "Helvetica-BlackOblique", "Black Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 142
    {700, 0, "Helvetica Bold", "Helvetica", "Helvetica-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 143
    {700, 0, "Helvetica Bold Condensed", "Helvetica", "Helvetica-BoldCondensed", "Bold Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 144
    {700, -12, "Helvetica Bold Oblique", "Helvetica", "Helvetica-BoldOblique", "Bold Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 145
    {400, 0, "Helvetica Compressed", "Helvetica", "Helvetica-Compressed", "Compressed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 146
    {600, 0, "Helvetica Condensed Black Semi Bold", "Helvetica", "Helvetica-Condensed-Black-SemiBold", "Condensed Black Semi Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 147
    {900, 0, "Helvetica Condensed Black", "Helvetica", "Helvetica-Condensed-Black", "Condensed Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 148
    {900, -12, "Helvetica Condensed Black Oblique", "Helvetica", "Helvetica-Condensed-BlackObl", "Condensed Black Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 149
    {700, 0, "Helvetica Condensed Bold", "Helvetica", "Helvetica-Condensed-Bold", "Condensed Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 150
    {700, -12, "Helvetica Condensed Bold Oblique", "Helvetica", "Helvetica-Condensed-BoldObl", "Condensed Bold Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 151
    {300, 0, "Helvetica Condensed Light Light", "Helvetica", "Helvetica-Condensed-Light-Light", "Condensed Light Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 152
    {300, 0, "Helvetica Condensed Light", "Helvetica", "Helvetica-Condensed-Light", "Condensed Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 153
    {300, -12, "Helvetica Condensed Light Oblique", "Helvetica", "Helvetica-Condensed-LightObl", "Condensed Light Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 154
    {400, -12, "Helvetica Condensed Oblique", "Helvetica", "Helvetica-Condensed-Oblique", "Condensed Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 155
    {100, 0, "Helvetica Condensed Thin", "Helvetica", "Helvetica-Condensed-Thin", "Condensed Thin", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 156
    {400, 0, "Helvetica Condensed", "Helvetica", "Helvetica-Condensed", "Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 157
    {400, 0, "Helvetica Fraction", "Helvetica", "Helvetica-Fraction", "Fraction", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 158
    {700, 0, "Helvetica Fraction Bold", "Helvetica", "Helvetica-FractionBold", "Fraction Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 159
    {300, 0, "Helvetica Light", "Helvetica", "Helvetica-Light", "Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 160
    {300, -12, "Helvetica Light Italic", "Helvetica", "Helvetica-LightItalic", "Light Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 161
    {300, -12, "Helvetica Light Oblique", "Helvetica", "Helvetica-LightOblique", "Light Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 162
    {500, 0, "Helvetica Medium Condensed", "Helvetica", "Helvetica-MediumCondensed", "Medium Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 163
    {400, -12, "Helvetica Oblique", "Helvetica", "Helvetica-Oblique", "Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 164
    {400, 0, "Helvetica", "Helvetica", "Helvetica", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 165
    {400, 0, "Myriad", "Myriad", "Myriad-Roman", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 166
    {400, 0, "Palatino Linotype", "Palatino Linotype", "PalatinoLinotype-Roman", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 167
    {700, 0, "Palatino Linotype Bold", "Palatino Linotype", "PalatinoLinotype-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 168
    {700, -12, "Palatino Linotype Bold Italic", "Palatino Linotype", "PalatinoLinotype-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 169
    {400, -12, "Palatino Linotype Italic", "Palatino Linotype", "PalatinoLinotype-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 170
    {400, 0, "Papyrus", "Papyrus", "Papyrus-Regular", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 171
    {400, 0, "Swiss 721", "Swiss 721", "Swiss721BT-Roman", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 172
    {400, 0, "Sylfaen", "Sylfaen", "Sylfaen", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 173
    {400, 0, "Symbol", "Symbol", "SymbolMT", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 174
    {400, 0, "Tahoma", "Tahoma", "Tahoma", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 175
    {700, 0, "Tahoma Bold", "Tahoma", "Tahoma-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 176
    {700, 0, "Tele-Grotesk Bold", "Tele-Grotesk", "Tele-Grotesk-Fett", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 177
    {500, 0, "Tele-Grotesk Medium", "Tele-Grotesk", "Tele-Grotesk-Halb", "Medium", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 178
    {400, 0, "Tele-Grotesk", "Tele-Grotesk", "Tele-Grotesk-Norm", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 179
    {900, 0, "Tele-Grotesk Black", "Tele-Grotesk", "Tele-Grotesk-Ultr", "Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 180
    {400, 0, "Times New Roman", "Times New Roman", "TimesNewRomanPSMT", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 181
    {700, 0, "Times New Roman Bold", "Times New Roman", "TimesNewRomanPS-BoldMT", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 182
    {700, -12, "Times New Roman Bold Italic", "Times New Roman", "TimesNewRomanPS-BoldItalicMT", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 183
    {400, -12, "Times New Roman Italic", "Times New Roman", "TimesNewRomanPS-ItalicMT", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 184
    {400, 0, "Trebuchet MS", "Trebuchet MS", "TrebuchetMS", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 185
    {700, 0, "Trebuchet MS Bold", "Trebuchet MS", "TrebuchetMS-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 186
    {700, -12, "Trebuchet MS Bold Italic", "Trebuchet MS", "Trebuchet-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 187
    {400, -12, "Trebuchet MS Italic", "Trebuchet MS", "TrebuchetMS-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 188
    {900, 0, "Univers LT Std Black", "Univers LT Std", "UniversLTStd-Black", "Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 189
    {900, 0, "Univers LT Std Black Extended", "Univers LT Std", "UniversLTStd-BlackEx", "Black Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 190
    {900, -12, "Univers LT Std Black Extended Oblique", "Univers LT Std", "UniversLTStd-BlackExObl", "Black Extended Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 191
    {900, -12, "Univers LT Std Black Oblique", "Univers LT Std", "UniversLTStd-BlackObl", "Black Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 192
    {700, 0, "Univers LT Std Bold", "Univers LT Std", "UniversLTStd-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 193
    {700, 0, "Univers LT Std Bold Condensed", "Univers LT Std", "UniversLTStd-BoldCn", "Bold Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 194
    {700, -12, "Univers LT Std Bold Condensed Oblique", "Univers LT Std", "UniversLTStd-BoldCnObl", "Bold Condensed Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 195
    {700, 0, "Univers LT Std Bold Extended", "Univers LT Std", "UniversLTStd-BoldEx", "Bold Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 196
    {700, -12, "Univers LT Std Bold Extended Oblique", "Univers LT Std", "UniversLTStd-BoldExObl", "Bold Extended Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 197
    {700, -12, "Univers LT Std Bold Oblique", "Univers LT Std", "UniversLTStd-BoldObl", "Bold Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 198
    {400, 0, "Univers LT Std Condensed", "Univers LT Std", "UniversLTStd-Cn", "Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 199
    {400, -12, "Univers LT Std Condensed Oblique", "Univers LT Std", "UniversLTStd-CnObl", "Condensed Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 200
    {400, 0, "Univers LT Std Extended", "Univers LT Std", "UniversLTStd-Ex", "Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 201
    {400, -12, "Univers LT Std Extended Oblique", "Univers LT Std", "UniversLTStd-ExObl", "Extended Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 202
    {300, 0, "Univers LT Std Light", "Univers LT Std", "UniversLTStd-Light", "Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 203
    {300, 0, "Univers LT Std Light Condensed", "Univers LT Std", "UniversLTStd-LightCn", "Light Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 204
    {300, -12, "Univers LT Std Light Condensed Oblique", "Univers LT Std", "UniversLTStd-LightCnObl", "Light Condensed Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 205
    {300, -12, "Univers LT Std Light Oblique", "Univers LT Std", "UniversLTStd-LightObl", "Light Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 206
    {300, 0, "Univers LT Std Light Ultra Condensed", "Univers LT Std", "UniversLTStd-LightUltraCn", "Light Ultra Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 207
    {400, -12, "Univers LT Std Oblique", "Univers LT Std", "UniversLTStd-Obl", "Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 208
    {100, 0, "Univers LT Std Thin Ultra Condensed", "Univers LT Std", "UniversLTStd-ThinUltraCn", "Thin Ultra Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 209
    {400, 0, "Univers LT Std Ultra Condensed", "Univers LT Std", "UniversLTStd-UltraCn", "Ultra Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 210
    {900, 0, "Univers LT Std X Black", "Univers LT Std", "UniversLTStd-XBlack", "X Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 211
    {900, 0, "Univers LT Std X Black Extended", "Univers LT Std", "UniversLTStd-XBlackEx", "X Black Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 212
    {900, -12, "Univers LT Std X Black Extended Oblique", "Univers LT Std", "UniversLTStd-XBlackExObl", "X Black Extended Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 213
    {900, -12, "Univers LT Std X Black Oblique", "Univers LT Std", "UniversLTStd-XBlackObl", "X Black Oblique", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 214
    {400, 0, "Univers LT Std", "Univers LT Std", "UniversLTStd", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 215
    {400, 0, "Verdana", "Verdana", "Verdana", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 216
    {700, 0, "Verdana Bold", "Verdana", "Verdana-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 217
    {400, -12, "Verdana Italic", "Verdana", "Verdana-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 218
    {700, -12, "Verdana Bold Italic", "Verdana", "Verdana-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 219
    {400, 0, "Webdings", "Webdings", "Webdings", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 220
    {400, 0, "Wingdings", "Wingdings", "Wingdings-Regular", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 221
    {400, 0, "Wingdings 2", "Wingdings 2", "Wingdings2", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 222
    {400, 0, "Wingdings 3", "Wingdings 3", "Wingdings3", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 223
    {900, 0, "Zurich Black", "Zurich", "ZurichBT-Black", "Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 224
    {900, 0, "Zurich Black Extended", "Zurich", "ZurichBT-BlackExtended", "Black Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 225
    {900, -12, "Zurich Black Italic", "Zurich", "ZurichBT-BlackItalic", "Black Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 226
    {700, 0, "Zurich Bold", "Zurich", "ZurichBT-Bold", "Bold", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 227
    {700, 0, "Zurich Bold Condensed", "Zurich", "ZurichBT-BoldCondensed", "Bold Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 228
    {700, -12, "Zurich Bold Condensed Italic", "Zurich", "ZurichBT-BoldCondensedItalic", "Bold Condensed Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 229
    {700, 0, "Zurich Bold Extended", "Zurich", "ZurichBT-BoldExtended", "Bold Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 230
    {700, 0, "Zurich Bold Extra Condensed", "Zurich", "ZurichBT-BoldExtraCondensed", "Bold Extra Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 231
    {700, -12, "Zurich Bold Italic", "Zurich", "ZurichBT-BoldItalic", "Bold Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 232
    {900, 0, "Zurich Extra Black", "Zurich", "ZurichBT-ExtraBlack", "Extra Black", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 233
    {400, 0, "Zurich Extra Condensed", "Zurich", "ZurichBT-ExtraCondensed", "Extra Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 234
    {400, -12, "Zurich Italic", "Zurich", "ZurichBT-Italic", "Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 235
    {400, -12, "Zurich Italic Condensed", "Zurich", "ZurichBT-ItalicCondensed", "Italic Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 236
    {300, 0, "Zurich Light", "Zurich", "ZurichBT-Light", "Light", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 237
    {300, 0, "Zurich Light Condensed", "Zurich", "ZurichBT-LightCondensed", "Light Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 238
    {300, -12, "Zurich Light Condensed Italic", "Zurich", "ZurichBT-LightCondensedItalic", "Light Condensed Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 239
    {300, 0, "Zurich Light Extra Condensed", "Zurich", "ZurichBT-LightExtraCondensed", "Light Extra Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 240
    {300, -12, "Zurich Light Italic", "Zurich", "ZurichBT-LightItalic", "Light Italic", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 241
    {400, 0, "Zurich", "Zurich", "ZurichBT-Roman", "Regular", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 242
    {400, 0, "Zurich Condensed", "Zurich", "ZurichBT-RomanCondensed", "Condensed", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 243
    {400, 0, "Zurich Extended", "Zurich", "ZurichBT-RomanExtended", "Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 244
    {900, 0, "Zurich Ultra Black Extended", "Zurich", "ZurichBT-UltraBlackExtended", "Ultra Black Extended", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // 245
};

// Compares two names byte by byte, ignoring only the case of letters. Spaces, hyphens and suffixes
// all count: Arial-Bold equals neither Arial Bold nor Arial-BoldMT. Letter case follows the C
// locale in force; in the default one just A to Z are folded, and the bytes of a multi-byte
// character must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The lengths must be compared first. This form of std::equal takes no end for b and reads as
    // many characters from it as a has, so a shorter b would be read past its end. The test also
    // settles most rows of a search cheaply, without looking at a single character.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char is needed where char is signed: a byte such as 0xE9
               // would reach std::tolower as a negative number, for which its behaviour is
               // undefined.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Finds a row by its full name or its PostScript name, whole and in any letter case. The family
// name is not searched: Computer Modern, the family of many rows, gives -1 because no row has it
// as one of the other two names. The name must arrive bare, since a subset tag in front, as in
// ABCDEF+ArialMT, makes it a different name and nothing here removes it.
int FindKnownFont(std::string_view name)
{
    // An empty name has to be refused before the search. The Computer Modern rows have an empty
    // full name, which would equal it, and the answer would be row 32, CMB10, for a font that has
    // no name at all.
    if (name.empty()) {
        return -1;
    }
    // Rows are tried in order and the lowest match wins, which matters where names repeat: rows
    // 121 and 127 are both Futura Bold with the PostScript name Futura-Bold, so a search gives
    // 121, and likewise 123 rather than 129 for Futura Book. The loop trusts kKnownFontCount to
    // equal the number of rows written. Too many rows would not compile, but too few would,
    // leaving value-initialised rows at the end for this loop to read.
    for (int i = 0; i < kKnownFontCount; ++i) {
        // Both names of one row are tried before the next row, so the order of rows decides, not
        // the kind of name. For ARIALMT, row 3 fails on its full name Arial, 5 characters against
        // 7, then matches on ArialMT and gives 3. For arial bold, row 4 matches on its full name.
        // For cmr10, the empty full name of row 62 fails on length and the PostScript name CMR10
        // matches.
        if (EqualsIgnoringCase(kKnownFonts[i].fullName, name) || EqualsIgnoringCase(kKnownFonts[i].postScriptName, name)) {
            // The result is the row's position in the table. A row inserted in the middle
            // therefore changes the number of every row after it, along with the numbers in the
            // comments beside them; a row added at the end leaves the existing numbers alone.
            return i;
        }
    }
    // The value for no match lies outside the table, so it can be passed on unchecked:
    // GetKnownFont answers it with a null pointer and GetKnownFontName with an empty name.
    return -1;
}

// Gives the row itself, not a copy. The pointer refers to the constant table, stays valid for the
// whole run and must not be freed. The caller has to test it for null before use, because an index
// from FindKnownFont may be -1.
const KNOWN_FONT* GetKnownFont(int index)
{
    // Both ends are tested before the table is touched. The lower test is the one that catches the
    // -1 of a failed search; the upper one uses a strict comparison because the last row is at
    // kKnownFontCount - 1.
    return (index >= 0 && index < kKnownFontCount) ? &kKnownFonts[index] : nullptr;
}

// Picks one name for a row, in the order full name, PostScript name, family name. Row 3 gives
// Arial, while row 62 has no full name and gives CMR10. Giving the result back to FindKnownFont
// finds the same row unless an earlier one has the same name: row 127 gives Futura Bold, which
// finds row 121.
std::string_view GetKnownFontName(int index)
{
    // The range check is left to GetKnownFont, so both functions accept and refuse exactly the
    // same indexes.
    const KNOWN_FONT* font = GetKnownFont(index);
    if (font == nullptr) {
        // A default view has length zero and a null data pointer. Callers can test it with
        // empty(), but should not pass its data() to a function that expects a terminated string.
        return {};
    }
    // A missing name is stored as an empty string, recognised by its terminator standing first. It
    // must not be a null pointer in any row, because this test reads the first character without
    // checking.
    if (font->fullName[0] != '\0') {
        // The view returned refers to the constant text of the table and copies nothing, so it
        // remains valid after the call for as long as the program runs.
        return font->fullName;
    }
    // This is the step that serves the Computer Modern rows, 32 to 109 and 113 to 115. Their
    // PostScript names also tell the faces apart, which the family name they share could not: rows
    // 62 and 63 give CMR10 and CMR12.
    if (font->postScriptName[0] != '\0') {
        return font->postScriptName;
    }
    // The family name comes last because it is the least exact: several rows can share it, and
    // FindKnownFont does not search it, so a name returned from here need not lead back to its
    // row.
    return font->familyName;
}
