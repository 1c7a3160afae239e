#pragma once
// The output-document stage of the PDF settings profile: the document information and
// the security every PDF made by the printer or the Office road receives before it is
// saved.
//
// A profile that asks for a password it does not hold (the password could not be stored
// safely, or no encryption level goes with it) is refused with the reason: a PDF the user
// asked to protect is never written unprotected.

#include "creator/PrintPdfSettings.h"
#include "platform/pdfl/PDDoc.h"

#include <optional>
#include <string>
#include <string_view>

// The producer named in every PDF made through the profile.
std::string GetPdfProducer();

// Why the profile's security cannot be honoured; nothing when it can.
std::optional<std::string> GetProfileSecurityProblem(const PdfSecuritySettings& security);

// Sets the profile's information (the non-empty texts, the producer and, when not empty,
// the creator) and security on the document for its next save. Throws std::runtime_error
// with the reason when the security cannot be honoured; library errors pass on.
void ApplyOutputProfile(const pdfl::PDDoc& doc, const PrintPdfSettings& profile, std::u16string_view creator = {});

// Opens the PDF at source, applies the profile and saves it as target (which is replaced
// only once it is whole; the two may be the same file). Throws std::runtime_error with
// the reason on failure.
void ApplyOutputProfileToFile(const std::string& source, const std::string& target, const PrintPdfSettings& profile);
