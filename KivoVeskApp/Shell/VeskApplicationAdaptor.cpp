/*
 * Passes each desktop call on to its handler, handing over the call's platform data first.
 */
#include "KivoVeskApp/Shell/VeskApplicationAdaptor.h"

namespace kivo {

VeskApplicationAdaptor::VeskApplicationAdaptor(QObject* parent, Handlers handlers)
    : QDBusAbstractAdaptor(parent)
    , m_handlers(std::move(handlers))
{
}

void VeskApplicationAdaptor::takePlatformData(const QVariantMap& platformData)
{
    // Calling an empty std::function throws std::bad_function_call, so a handler left unset is
    // skipped.
    if (m_handlers.platformData)
        m_handlers.platformData(platformData);
}

void VeskApplicationAdaptor::Activate(const QVariantMap& platformData)
{
    // Comes first so that a launch token is in place before the handler opens a window.
    takePlatformData(platformData);
    if (m_handlers.activate)
        m_handlers.activate();
}

void VeskApplicationAdaptor::Open(const QStringList& uris, const QVariantMap& platformData)
{
    takePlatformData(platformData);
    if (m_handlers.open)
        m_handlers.open(uris);
}

// The parameter list is dropped; the handler gets only the action's name.
void VeskApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap& platformData)
{
    takePlatformData(platformData);
    if (m_handlers.activateAction)
        m_handlers.activateAction(actionName);
}

}
