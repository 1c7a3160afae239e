#include "platform/pdfl/internal/DrawWork.h"

#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/internal/ContentLexer.h"
#include "platform/pdfl/internal/ContentParser.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdfl::detail {

namespace {

// poppler follows forms by recursion; past this depth the drawing is refused rather
// than trusted to its stack.
constexpr int kMaxDrawNesting = 256;

// Counts the operators poppler runs for contents drawn under a chain of resources
// (poppler looks a name up in the nearest resources first, then in the ones around).
class WorkCounter {
public:
    // The stream's operators, its own resources put in front of the chain. A stream
    // being drawn already is left out: poppler refuses to draw a form inside itself.
    uint64_t Stream(QPDFObjectHandle stream, int depth)
    {
        if (!stream.isStream()) return 0;
        const QPDFObjGen id = stream.getObjGen();
        if (m_drawing.count(id) != 0) return 0;
        if (depth > kMaxDrawNesting) ASRaise(kErrTooDeep, "forms nested too deeply to draw");
        const auto key = std::make_pair(id, m_chainIds);
        if (auto it = m_memo.find(key); it != m_memo.end()) return it->second;

        std::string data;
        try {
            ReadStreamData(stream, cosOpenFiltered, kMaxDecodedStreamBytes, data);
        } catch (const PdflError& e) {
            if (e.Code() == kErrNoMemory) throw;
            data.clear();  // poppler draws nothing of a stream it cannot decode either
        }
        QPDFObjectHandle resources = stream.getDict().getKey("/Resources");
        const bool own = resources.isDictionary();
        if (own) {
            m_chain.push_back(resources);
            m_chainIds.push_back(resources.isIndirect() ? resources.getObjGen() : id);
        }
        m_drawing.insert(id);
        const uint64_t work = 1 + Content(data, depth + 1);
        m_drawing.erase(id);
        if (own) {
            m_chain.pop_back();
            m_chainIds.pop_back();
        }
        m_memo.emplace(key, work);
        return work;
    }

    uint64_t Content(std::string_view data, int depth)
    {
        uint64_t work = 0;
        ContentLexer lexer(data);
        Token tok;
        std::string name;  // the last name operand, for the operators that take one
        for (lexer.Next(tok); tok.kind != TokenKind::End; lexer.Next(tok)) {
            if (tok.kind == TokenKind::Name) {
                name = tok.text;
                continue;
            }
            if (tok.kind != TokenKind::Operator) continue;
            const std::string_view op = tok.text;
            if (op == "true" || op == "false" || op == "null") continue;
            Spend(work, 1);
            if (op == "Do") {
                QPDFObjectHandle x = Lookup("/XObject", name);
                if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                    Spend(work, Stream(x, depth));
            } else if (op == "scn" || op == "SCN") {
                QPDFObjectHandle p = Lookup("/Pattern", name);
                if (p.isStream()) Spend(work, Stream(p, depth));
            } else if (op == "gs") {
                QPDFObjectHandle state = Lookup("/ExtGState", name);
                QPDFObjectHandle mask = state.isDictionary() ? state.getKey("/SMask") : QPDFObjectHandle();
                if (mask.isDictionary()) Spend(work, Stream(mask.getKey("/G"), depth));
            } else if (op == "ID") {
                lexer.ReadInlineImageData(0);
            }
            name.clear();
        }
        return work;
    }

    // Starts a fresh chain of resources (a page, an annotation's appearance).
    void Reset(QPDFObjectHandle resources, QPDFObjGen id)
    {
        m_chain.clear();
        m_chainIds.clear();
        if (resources.isDictionary()) {
            m_chain.push_back(resources);
            m_chainIds.push_back(resources.isIndirect() ? resources.getObjGen() : id);
        }
    }

    static void Spend(uint64_t& work, uint64_t more)
    {
        work = more > kMaxDrawOperators - std::min(work, kMaxDrawOperators) ? kMaxDrawOperators + 1 : work + more;
        if (work > kMaxDrawOperators) ASRaise(kErrTooDeep, "page content expands too far to draw");
    }

private:
    QPDFObjectHandle Lookup(const char* category, const std::string& name)
    {
        if (name.empty()) return {};
        const std::string key = "/" + name;
        for (auto it = m_chain.rbegin(); it != m_chain.rend(); ++it) {
            QPDFObjectHandle entries = it->getKey(category);
            if (entries.isDictionary() && entries.hasKey(key)) return entries.getKey(key);
        }
        return {};
    }

    std::vector<QPDFObjectHandle> m_chain;  // nearest last
    std::vector<QPDFObjGen> m_chainIds;
    std::set<QPDFObjGen> m_drawing;
    std::map<std::pair<QPDFObjGen, std::vector<QPDFObjGen>>, uint64_t> m_memo;
};

}  // namespace

void RequireDrawablePage(QPDFObjectHandle page, QPDFObjectHandle resources, bool annots)
{
    Guarded(kErrBadPDF, "RequireDrawablePage", [&] {
        WorkCounter counter;
        counter.Reset(resources, page.getObjGen());
        uint64_t work = counter.Content(ReadPageContents(page.getKey("/Contents")), 0);
        if (!annots) return;
        QPDFObjectHandle list = page.getKey("/Annots");
        const int n = list.isArray() ? list.getArrayNItems() : 0;
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle annot = list.getArrayItem(i);
            QPDFObjectHandle ap = annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle();
            QPDFObjectHandle normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle();
            counter.Reset(QPDFObjectHandle(), QPDFObjGen());
            if (normal.isStream()) {
                WorkCounter::Spend(work, counter.Stream(normal, 0));
            } else if (normal.isDictionary()) {
                // Every state counts: which one shows is poppler's choice.
                for (auto& [state, stream] : normal.ditems()) {
                    (void)state;
                    WorkCounter::Spend(work, counter.Stream(stream, 0));
                }
            }
        }
    });
}

void RequireDrawablePattern(QPDFObjectHandle pattern)
{
    Guarded(kErrBadPDF, "RequireDrawablePattern", [&] {
        WorkCounter counter;
        counter.Stream(pattern, 0);
    });
}

}  // namespace pdfl::detail
