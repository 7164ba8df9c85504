/*
 * Reads, writes and removes one secret through libsecret's blocking calls. Each operation takes
 * its own service reference, builds its attribute table from baseQuery and passes both with the
 * shared schema, so the three address the same item. Failures arrive as a GError, which
 * throwKeychainError frees and turns into a KeychainError with a status and the library's message.
 * Two small owner structs release the reference and the table when such an exception leaves the
 * method; secret values and item lists are released by hand before that.
 */
#include "KivoActions/Upload/KeychainStore.h"

#include "KivoActions/ActionsText.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QString>

namespace kivo {

namespace {

// SECRET_SCHEMA_DONT_MATCH_NAME leaves the schema name out of lookups, so the attributes alone
// identify an item. Renaming one here and in baseQuery would leave stored items unmatched.
const SecretSchema* keychainSchema()
{
    // Items are matched on every attribute, the group included ("" without one),
    // so a store without a group never sees a group's items and back.
    static const SecretSchema value = {
        "dev.kivo.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// The table owns g_strdup copies of names and values, so it can outlive the temporary map it was
// filled from; the destructor frees them with the table.
struct KeychainAttributes {
    GHashTable* table;
    explicit KeychainAttributes(const std::map<std::string, std::string>& query)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
        for (const auto& [name, value] : query)
            g_hash_table_insert(table, g_strdup(name.c_str()), g_strdup(value.c_str()));
    }
    ~KeychainAttributes() { g_hash_table_unref(table); }
};

// Takes ownership of the error, so its message is copied before g_error_free. Codes are compared
// together with their domain, since a number has a meaning only within it. A null error, or one
// that matches no case below, keeps internalError.
[[noreturn]] void throwKeychainError(GError* error)
{
    std::int32_t status = KeychainError::internalError;
    std::optional<std::string> message;
    if (error) {
        message = error->message;
        if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            status = KeychainError::itemNotFound;
        else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
            status = KeychainError::authorizationFailed;
        else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR)
            status = KeychainError::notAvailable;
        g_error_free(error);
    }
    throw KeychainError(status, message);
}

SecretService* connectKeychainService()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        throwKeychainError(error);
    return service;
}

// When connecting fails, the initializer throws and the destructor does not run, so no null
// service is unreferenced.
struct KeychainServiceRef {
    SecretService* service = connectKeychainService();
    ~KeychainServiceRef() { g_object_unref(service); }
};

}

KeychainError::KeychainError(std::int32_t status, std::optional<std::string> systemMessage)
    : Error(describe(status, systemMessage))
    , m_status(status)
{
}

std::string KeychainError::describe(std::int32_t status, const std::optional<std::string>& systemMessage)
{
    // Without a message the status takes its place: -25300 gives the detail "OSStatus -25300".
    std::string detail = systemMessage && !systemMessage->empty() ? *systemMessage : "OSStatus " + std::to_string(status);
    return actionsFormat("Keychain error: %@", { detail });
}

std::map<std::string, std::string> KeychainStore::baseQuery(const std::string& account) const
{
    return {
        { "service", service },
        { "account", account },
        // Never synchronised to other machines: the item stays in this login keyring.
        { "synchronizable", "false" },
        { "accessGroup", accessGroup.value_or("") },
    };
}

std::optional<std::string> KeychainStore::read(const std::string& account) const
{
    KeychainServiceRef connection;
    KeychainAttributes attributes(baseQuery(account));
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(connection.service, keychainSchema(), attributes.table, nullptr, &error);
    if (error)
        throwKeychainError(error);
    // No value and no error means that no item matched, which is an answer and not a failure.
    if (!value)
        return std::nullopt;
    gsize length = 0;
    // The length comes with the pointer, so a zero byte does not cut the text. The bytes belong to
    // value, hence the copy before the unref.
    const gchar* bytes = secret_value_get(value, &length);
    // Bytes that are not UTF-8 come back with U+FFFD in their place.
    std::string text = QString::fromUtf8(bytes, qsizetype(length)).toStdString();
    secret_value_unref(value);
    return text;
}

void KeychainStore::write(const std::string& value, const std::string& account) const
{
    KeychainServiceRef connection;
    KeychainAttributes attributes(baseQuery(account));
    GError* error = nullptr;
    SecretValue* secret = secret_value_new(value.data(), gssize(value.size()), "application/octet-stream");

    // An existing item keeps its label; only its data changes.
    GList* items = secret_service_search_sync(connection.service, keychainSchema(), attributes.table,
        SecretSearchFlags(SECRET_SEARCH_UNLOCK), nullptr, &error);
    if (error) {
        secret_value_unref(secret);
        throwKeychainError(error);
    }
    bool ok = false;
    // Without SECRET_SEARCH_ALL the search gives at most one item, so the first entry is the whole
    // result. No match is a null list and leads to a new item in the default collection.
    if (items) {
        ok = secret_item_set_secret_sync(SECRET_ITEM(items->data), secret, nullptr, &error);
        g_list_free_full(items, g_object_unref);
    } else {
        std::string label = actionsText("Kivo upload secret");
        ok = secret_service_store_sync(connection.service, keychainSchema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(),
            secret, nullptr, &error);
    }
    secret_value_unref(secret);
    if (!ok)
        throwKeychainError(error);
}

void KeychainStore::remove(const std::string& account) const
{
    KeychainServiceRef connection;
    KeychainAttributes attributes(baseQuery(account));
    GError* error = nullptr;
    // The return value is false both on failure and when nothing matched, so the error alone is
    // examined.
    secret_service_clear_sync(connection.service, keychainSchema(), attributes.table, nullptr, &error);
    if (error) {
        if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
            g_error_free(error);
            return;
        }
        throwKeychainError(error);
    }
}

}
