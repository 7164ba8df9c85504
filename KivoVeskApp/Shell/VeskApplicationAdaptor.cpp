#include "KivoVeskApp/Shell/VeskApplicationAdaptor.h"

namespace kivo {

VeskApplicationAdaptor::VeskApplicationAdaptor(QObject* parent)
    : QDBusAbstractAdaptor(parent)
{
}

void VeskApplicationAdaptor::Activate(const QVariantMap&)
{
    emit activateRequested();
}

void VeskApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&)
{
    emit openRequested(uris);
}

void VeskApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&)
{
    emit actionRequested(actionName);
}

}
