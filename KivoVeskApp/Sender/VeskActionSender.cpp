/*
 * Makes one blocking session bus call that asks the running app for an action, and sorts the
 * result so that the caller can tell an absent app from one that failed to answer.
 */
#include "KivoVeskApp/Sender/VeskActionSender.h"

#include "KivoVeskApp/Shell/VeskAppInfo.h"

#include <gio/gio.h>

namespace kivo {

VeskActionSender::Outcome VeskActionSender::send(const std::string& action, const VeskShellVerbs::PlatformData& platformData,
    std::string* error)
{
    GError* problem = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &problem);
    if (!bus) {
        if (error)
            *error = problem ? problem->message : "no session bus";
        // Frees the message too, so the text is copied out first.
        g_clear_error(&problem);
        return Outcome::noBus;
    }
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
    for (const auto& [key, value] : platformData)
        g_variant_builder_add(&data, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
    // The a{sv} format ends and consumes the builder, and the call takes the floating tuple, so
    // neither is freed here.
    GVariant* reply = g_dbus_connection_call_sync(bus, VeskAppInfo::applicationID, VeskAppInfo::objectPath,
        "org.freedesktop.Application", "ActivateAction", g_variant_new("(s@ava{sv})", action.c_str(), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0), &data), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, VeskShellVerbs::forwardTimeoutMs, nullptr, &problem);
    Outcome outcome = Outcome::sent;
    if (reply) {
        g_variant_unref(reply);
    } else {
        // Nobody owns the name: no app runs (or it has just gone).
        const bool absent = g_error_matches(problem, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
            || g_error_matches(problem, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        // A timeout lands in failed: the app may still be running, and main starts the full
        // program only for noInstance or noBus.
        outcome = absent ? Outcome::noInstance : Outcome::failed;
        if (error && problem)
            *error = problem->message;
        g_clear_error(&problem);
    }
    g_object_unref(bus);
    return outcome;
}

}
