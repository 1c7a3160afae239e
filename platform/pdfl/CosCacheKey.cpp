/*
 * Identifies an indirect object by its owning document's unique id, object number and generation;
 * direct or ownerless objects, and exceptions raised on the way, give nullopt.
 */
#include "platform/pdfl/CosCacheKey.h"

#include "platform/pdfl/internal/QpdfBridge.h"

namespace pdfl {

std::optional<CosCacheKey> CosCacheKeyOf(const CosObj& obj) noexcept {
    try {
        const QPDFObjectHandle handle = detail::Qpdf(obj);
        if (!handle.isIndirect()) return std::nullopt;
        const QPDF* owner = handle.getOwningQPDF();
        if (!owner) return std::nullopt;
        return CosCacheKey{owner->getUniqueId(), handle.getObjectID(), handle.getGeneration()};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace pdfl
