/*
 * Gives each writer option its own bit, so that options can be combined with OR in one int: 0x002
 * | 0x010 gives 0x012.
 */
#pragma once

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
