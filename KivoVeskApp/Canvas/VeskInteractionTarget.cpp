/*
 * Decides which payload fields count for a target's kind, and builds reading, comparing and
 * describing on that decision. Two predicates say whether a kind uses id and handle; the
 * accessors, operator== and description() ask them, so fields a kind leaves at their defaults have
 * no effect. The start flag has no predicate: it belongs to endpoint alone and is tested directly.
 */
#include "KivoVeskApp/Canvas/VeskInteractionTarget.h"

namespace kivo {

namespace interactionTargetDetail {

    // A kind added to the enum must be listed here if it names an object; otherwise objectID()
    // returns none and two targets with different ids compare equal.
    bool carriesID(VeskInteractionTarget::Kind kind)
    {
        using Kind = VeskInteractionTarget::Kind;
        return kind == Kind::body || kind == Kind::resize || kind == Kind::endpoint || kind == Kind::text;
    }

    bool carriesHandle(VeskInteractionTarget::Kind kind)
    {
        return kind == VeskInteractionTarget::Kind::resize || kind == VeskInteractionTarget::Kind::cropHandle;
    }

    const char* kindName(VeskInteractionTarget::Kind kind)
    {
        using Kind = VeskInteractionTarget::Kind;
        switch (kind) {
        case Kind::body:
            return "body";
        case Kind::resize:
            return "resize";
        case Kind::endpoint:
            return "endpoint";
        case Kind::text:
            return "text";
        case Kind::cropHandle:
            return "cropHandle";
        case Kind::create:
            return "create";
        case Kind::marquee:
            return "marquee";
        case Kind::cropBody:
            return "cropBody";
        case Kind::cropCreate:
            return "cropCreate";
        }
        return "?";
    }

} // namespace interactionTargetDetail

std::optional<QUuid> VeskInteractionTarget::objectID() const
{
    if (interactionTargetDetail::carriesID(kind))
        return id;
    return std::nullopt;
}

std::optional<ResizeHandle> VeskInteractionTarget::resizeHandle() const
{
    if (interactionTargetDetail::carriesHandle(kind))
        return handle;
    return std::nullopt;
}

bool VeskInteractionTarget::operator==(const VeskInteractionTarget& other) const
{
    if (kind != other.kind)
        return false;
    if (interactionTargetDetail::carriesID(kind) && id != other.id)
        return false;
    if (interactionTargetDetail::carriesHandle(kind) && handle != other.handle)
        return false;
    if (kind == Kind::endpoint && start != other.start)
        return false;
    return true;
}

std::string VeskInteractionTarget::description() const
{
    std::string text = interactionTargetDetail::kindName(kind);
    std::string payload;
    if (interactionTargetDetail::carriesID(kind))
        payload = id.toString(QUuid::WithoutBraces).toStdString();
    if (interactionTargetDetail::carriesHandle(kind))
        payload += (payload.empty() ? "" : ", ") + std::string(rawValue(handle));
    // An endpoint carries an id, and even a null QUuid prints as text, so payload is filled by now
    // and the suffix can start with its comma. Kinds without a payload stay bare, as in "marquee".
    if (kind == Kind::endpoint)
        payload += start ? ", start" : ", end";
    if (!payload.empty())
        text += "(" + payload + ")";
    return text;
}

} // namespace kivo
