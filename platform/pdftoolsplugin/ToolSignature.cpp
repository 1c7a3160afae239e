// Signature: the document is written out once with an empty signature field whose value
// holds room for the signature, then the byte ranges around that room are signed as a
// detached CMS (PKCS#7) signature with the user's certificate and key, and the signature
// is put into the room. The whole file except the signature itself is covered.

#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"
#include "platform/pdftoolsplugin/ToolTools.h"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QUtil.hh>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace molvira {
namespace {

// Room for the DER signature: the signer's certificate, a few chain certificates and
// the signed attributes fit with much to spare.
constexpr std::size_t kSignatureRoom = 16384;
// Stands for each of the three unknown ByteRange numbers until the file is finished; as
// wide as any offset the file can have, so the real numbers fit in its place.
constexpr long long kRangePlaceholder = 9999999999LL;

struct BioFree { void operator()(BIO* b) const { BIO_free(b); } };
struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
struct ChainFree { void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); } };
struct Pkcs12Free { void operator()(PKCS12* p) const { PKCS12_free(p); } };
struct CmsFree { void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); } };

// A secret in memory, wiped when it goes.
class Secret {
public:
    explicit Secret(std::string text) : m_text(std::move(text)) {}
    ~Secret() { OPENSSL_cleanse(m_text.data(), m_text.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const char* c_str() const { return m_text.c_str(); }

private:
    std::string m_text;
};

// Certificate files exported by older systems protect the key with algorithms OpenSSL
// keeps in its legacy provider (RC2, 40-bit RC4). The signature's work runs in a library
// context of its own with that provider next to the default one, so the rest of the
// program keeps OpenSSL's defaults.
class SigningContext {
public:
    SigningContext() : m_previous(OSSL_LIB_CTX_set0_default(Shared())) {}
    ~SigningContext() { OSSL_LIB_CTX_set0_default(m_previous); }
    SigningContext(const SigningContext&) = delete;
    SigningContext& operator=(const SigningContext&) = delete;

private:
    static OSSL_LIB_CTX* Shared()
    {
        // Made once and kept for the life of the process.
        static OSSL_LIB_CTX* context = [] {
            OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
            if (made) {
                OSSL_PROVIDER_load(made, "default");
                OSSL_PROVIDER_load(made, "legacy");  // missing on some systems: newer files still load
                ERR_clear_error();
            }
            return made;
        }();
        return context;
    }
    OSSL_LIB_CTX* m_previous;
};

struct Credentials {
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    std::unique_ptr<X509, CertFree> certificate;
    std::unique_ptr<STACK_OF(X509), ChainFree> chain;
};

int PemPassword(char* buffer, int size, int, void* user)
{
    const char* password = static_cast<const char*>(user);
    const int length = static_cast<int>(std::strlen(password));
    if (length > size)
        return -1;
    std::memcpy(buffer, password, static_cast<std::size_t>(length));
    return length;
}

// The signer's key and certificate from a PKCS#12 file, or from a PEM file holding both
// (its key possibly encrypted with the password).
Credentials LoadCredentials(const std::string& path, const Secret& password)
{
    const auto refuse = [&] {
        ERR_clear_error();
        return ToolError(MOLVIRA_CERTIFICATE, "the certificate does not load: " + path);
    };
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw refuse();
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty() || bytes.size() > (1 << 24))
        throw refuse();
    Credentials credentials;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (p12) {
        EVP_PKEY* key = nullptr;
        X509* certificate = nullptr;
        STACK_OF(X509)* chain = nullptr;
        if (!PKCS12_parse(p12.get(), password.c_str(), &key, &certificate, &chain))
            throw refuse();
        credentials.key.reset(key);
        credentials.certificate.reset(certificate);
        credentials.chain.reset(chain);
    } else {
        bio.reset(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        credentials.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        bio.reset(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        credentials.key.reset(
            PEM_read_bio_PrivateKey(bio.get(), nullptr, PemPassword, const_cast<char*>(password.c_str())));
    }
    if (!credentials.key || !credentials.certificate || X509_check_private_key(credentials.certificate.get(),
                                                                               credentials.key.get()) != 1)
        throw refuse();
    ERR_clear_error();
    return credentials;
}

std::string CommonName(X509* certificate)
{
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name) <= 0)
        return {};
    return name;
}

// A rewrite would make every earlier signature fail, so a signed document is left alone.
bool HasSignature(QPDF& pdf)
{
    QPDFAcroFormDocumentHelper form(pdf);
    for (QPDFFormFieldObjectHelper& field : form.getFormFields())
        if (field.getFieldType() == "/Sig" && !field.getValue().isNull())
            return true;
    return false;
}

std::string FreeFieldName(QPDF& pdf)
{
    QPDFAcroFormDocumentHelper form(pdf);
    for (int n = 1;; ++n) {
        const std::string name = "Signature" + std::to_string(n);
        bool taken = false;
        for (QPDFFormFieldObjectHelper& field : form.getFormFields())
            taken |= field.getFullyQualifiedName() == name;
        if (!taken)
            return name;
    }
}

std::string Sign(const Credentials& credentials, const std::string& data)
{
    std::unique_ptr<BIO, BioFree> in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(CMS_sign(credentials.certificate.get(), credentials.key.get(),
                                                           credentials.chain.get(), in.get(),
                                                           CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
    if (!cms) {
        ERR_clear_error();
        throw ToolError(MOLVIRA_CERTIFICATE, "the key cannot sign");
    }
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0)
        throw ToolError(MOLVIRA_FAILED, "the signature cannot be encoded");
    std::string signature(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return signature;
}

// Puts the byte ranges and the signature into the written file. The signature dictionary
// is a plain object of the file (keys in sorted order, so /ByteRange and /Contents come
// first); its placeholders are found inside it and replaced by texts of the same length.
void FillSignature(QPDFWriter& writer, std::string& bytes, QPDFObjGen signatureObject, const Credentials& credentials)
{
    const QPDFObjGen written = writer.getRenumberedObjGen(signatureObject);
    const auto table = writer.getWrittenXRefTable();
    const auto entry = table.find(written);
    if (entry == table.end() || entry->second.getType() != 1)
        throw ToolError(MOLVIRA_FAILED, "the signature dictionary was not written as a plain object");
    const std::size_t start = static_cast<std::size_t>(entry->second.getOffset());
    const std::size_t end = bytes.find("endobj", start);
    if (start >= bytes.size() || end == std::string::npos)
        throw ToolError(MOLVIRA_FAILED, "the signature dictionary cannot be found in the output");
    const std::string placeholder = std::to_string(kRangePlaceholder);
    const std::string rangeText = "[ 0 " + placeholder + " " + placeholder + " " + placeholder + " ]";
    const std::size_t range = bytes.find(rangeText, start);
    const std::size_t contents = bytes.find("/Contents <", start);
    if (range == std::string::npos || contents == std::string::npos || range > end || contents > end)
        throw ToolError(MOLVIRA_FAILED, "the signature placeholders cannot be found in the output");
    const std::size_t open = contents + std::string("/Contents ").size();
    const std::size_t close = open + 1 + 2 * kSignatureRoom;
    if (close >= end || bytes[close] != '>' || bytes.find_first_not_of('0', open + 1) != close)
        throw ToolError(MOLVIRA_FAILED, "the signature room is not where it was made");

    const std::size_t after = close + 1;
    std::string ranges = "[ 0 " + std::to_string(open) + " " + std::to_string(after) + " " +
                         std::to_string(bytes.size() - after) + " ]";
    if (ranges.size() > rangeText.size())
        throw ToolError(MOLVIRA_FAILED, "the document is too large to sign");
    ranges.insert(ranges.size() - 1, rangeText.size() - ranges.size(), ' ');
    bytes.replace(range, ranges.size(), ranges);

    const std::string signature = Sign(credentials, bytes.substr(0, open) + bytes.substr(after));
    if (signature.size() > kSignatureRoom)
        throw ToolError(MOLVIRA_FAILED, "the signature does not fit its room");
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const auto byte = static_cast<unsigned char>(signature[i]);
        bytes[open + 1 + 2 * i] = kHex[byte >> 4];
        bytes[open + 2 + 2 * i] = kHex[byte & 0xF];
    }
}

} // namespace

void AddSignature(const ToolRequest& request)
{
    const std::string source = request.RequiredPath("source");
    const std::string output = request.RequiredPath("output");
    const std::string certificatePath = request.RequiredPath("certificate");
    const std::u16string reason = request.Text("reason");
    const std::u16string location = request.Text("location");
    CheckOutputPath(source, output);
    const SigningContext context;
    Credentials credentials;
    {
        const Secret password(ToUtf8(request.Text("password")));
        credentials = LoadCredentials(certificatePath, password);
    }
    std::string signer = ToUtf8(request.Text("name"));
    if (signer.empty())
        signer = CommonName(credentials.certificate.get());

    auto pdf = OpenSource(source);
    if (HasSignature(*pdf))
        throw ToolError(MOLVIRA_ALREADY_SIGNED, "the source is signed already: " + source);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();

    QPDFObjectHandle signature = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    signature.replaceKey("/Type", QPDFObjectHandle::newName("/Sig"));
    signature.replaceKey("/Filter", QPDFObjectHandle::newName("/Adobe.PPKLite"));
    signature.replaceKey("/SubFilter", QPDFObjectHandle::newName("/adbe.pkcs7.detached"));
    signature.replaceKey("/ByteRange", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                                   QPDFObjectHandle::newInteger(kRangePlaceholder),
                                                                   QPDFObjectHandle::newInteger(kRangePlaceholder),
                                                                   QPDFObjectHandle::newInteger(kRangePlaceholder)}));
    signature.replaceKey("/Contents", QPDFObjectHandle::newString(std::string(kSignatureRoom, '\0')));
    signature.replaceKey("/M", QPDFObjectHandle::newString(QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time())));
    if (!signer.empty())
        signature.replaceKey("/Name", QPDFObjectHandle::newUnicodeString(signer));
    if (!reason.empty())
        signature.replaceKey("/Reason", QPDFObjectHandle::newUnicodeString(ToUtf8(reason)));
    if (!location.empty())
        signature.replaceKey("/Location", QPDFObjectHandle::newUnicodeString(ToUtf8(location)));

    // An invisible signature field on the first page.
    QPDFPageObjectHelper& page = pages.front();
    QPDFObjectHandle field = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    field.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    field.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    field.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(FreeFieldName(*pdf)));
    field.replaceKey("/V", signature);
    field.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 0, 0)));
    field.replaceKey("/F", QPDFObjectHandle::newInteger(132));  // hidden from view, locked
    field.replaceKey("/P", page.getObjectHandle());
    AppendAnnotation(page, field);

    QPDFObjectHandle root = pdf->getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (!form.isDictionary()) {
        form = pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
        root.replaceKey("/AcroForm", form);
    }
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (!fields.isArray()) {
        fields = QPDFObjectHandle::newArray();
        form.replaceKey("/Fields", fields);
    }
    fields.appendItem(field);
    form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));  // signatures exist, append only

    const QPDFObjGen signatureObject = signature.getObjGen();
    WriteOutput(*pdf, output, {}, [&](QPDFWriter& writer, std::string& bytes) {
        FillSignature(writer, bytes, signatureObject, credentials);
    });
}

} // namespace molvira
