/*
 * Exercises KeychainStore against a real keyring daemon on a private session bus, which the
 * fixture obtains from KeyringSession. Values go in and out through the store, while labelsOf asks
 * the secret service directly through libsecret, so labels and duplicates are seen without the
 * store's help. The last test covers the opposite situation, a process with no reachable bus, and
 * does so in a child process.
 */
#include "KeyringSession.h"

#include "KivoActions/Upload/KeychainStore.h"

// GLib names a struct member `signals`, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace keychainStoreTestLocal {

// Each test gets a new fixture but the same keyring, so a test has to remove what it writes.
class KeychainStoreTest : public testing::Test {
protected:
    // The first call to shared() starts the daemons and sets the bus address, so it has to come
    // before any secret call. A failed assertion here skips the test body.
    void SetUp() override { ASSERT_TRUE(KeyringSession::shared().isReady()); }

    // Counts the items of an account and reads their labels straight from the service.
    static std::vector<std::string> labelsOf(const KeychainStore& store, const std::string& account)
    {
        // The table is made without free functions and only borrows its strings, so query must
        // outlive the search.
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        auto query = store.baseQuery(account);
        for (auto& [name, value] : query)
            g_hash_table_insert(attributes, (gpointer)name.c_str(), (gpointer)value.c_str());
        // Without SECRET_SEARCH_ALL only the first match would be returned, and a duplicate would
        // go unnoticed.
        GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
        std::vector<std::string> labels;
        for (GList* item = items; item; item = item->next) {
            // The label is a copy that the caller must free, just as the list and its item
            // references are released below.
            gchar* label = secret_item_get_label(SECRET_ITEM(item->data));
            labels.emplace_back(label);
            g_free(label);
        }
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attributes);
        return labels;
    }

    KeychainStore store { "dev.kivo.test.upload", std::nullopt };
};

}
using namespace keychainStoreTestLocal;

TEST_F(KeychainStoreTest, MissingItemIsNeverAnError)
{
    EXPECT_EQ(store.read("never-written"), std::nullopt);
    EXPECT_NO_THROW(store.remove("never-written"));
}

TEST_F(KeychainStoreTest, WriteReadReplaceDelete)
{
    store.write("first secret", "secret-access-key");
    EXPECT_EQ(store.read("secret-access-key"), "first secret");
    EXPECT_EQ(labelsOf(store, "secret-access-key"), std::vector<std::string> { "Kivo upload secret" });

    // The spaces and the newline would reveal any trimming.
    store.write("  second\n", "secret-access-key");
    EXPECT_EQ(store.read("secret-access-key"), "  second\n") << "stored exactly as given";
    EXPECT_EQ(labelsOf(store, "secret-access-key").size(), 1u) << "a second write replaces, never duplicates";

    store.remove("secret-access-key");
    EXPECT_EQ(store.read("secret-access-key"), std::nullopt);
}

TEST_F(KeychainStoreTest, EmptySecretIsStoredAsEmptyNotAbsent)
{
    store.write("", "empty");
    // An absent item would read as nullopt, which is not equal to an empty string.
    EXPECT_EQ(store.read("empty"), "");
    store.remove("empty");
}

TEST_F(KeychainStoreTest, GroupsAndServicesDoNotSeeEachOther)
{
    // Differs from store only in its access group, so the same account name must lead to two
    // separate items.
    KeychainStore grouped { store.service, "group.dev.kivo" };
    KeychainStore other { "dev.kivo.other", std::nullopt };
    store.write("mine", "k");
    grouped.write("shared", "k");
    EXPECT_EQ(store.read("k"), "mine");
    EXPECT_EQ(grouped.read("k"), "shared");
    EXPECT_EQ(other.read("k"), std::nullopt);
    EXPECT_EQ(grouped.baseQuery("k").at("accessGroup"), "group.dev.kivo");
    EXPECT_EQ(store.baseQuery("k").at("synchronizable"), "false");
    store.remove("k");
    // Removing the ungrouped item must leave the grouped one with the same service and account in
    // place.
    EXPECT_EQ(grouped.read("k"), "shared");
    grouped.remove("k");
}

TEST_F(KeychainStoreTest, InvalidUtf8ReadsBackWithReplacementCharacters)
{
    store.write(std::string("ok\xFF\xFEok"), "binary");
    // The bytes FF and FE cannot occur in UTF-8. Each becomes one U+FFFD of three bytes, so six
    // stored bytes read back as ten.
    EXPECT_EQ(store.read("binary"), "ok\xEF\xBF\xBD\xEF\xBF\xBDok");
    store.remove("binary");
}

TEST(KeychainError, DescriptionFallsBackToTheStatus)
{
    EXPECT_EQ(KeychainError(-34018).errorDescription(), "Keychain error: OSStatus -34018");
    EXPECT_EQ(KeychainError(-25291, "No secret service").errorDescription(), "Keychain error: No secret service");
    // Equality looks at the status alone and ignores the message.
    EXPECT_EQ(KeychainError(-1, "a"), KeychainError(-1, "b"));
}

namespace {

// Run in a child process whose session bus leads nowhere.
int keychainFailuresWithoutBus()
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-test-bus", 1);
    KeychainStore store { "dev.kivo.test.nobus", std::nullopt };
    int failures = 0;
    try {
        store.write("secret", "k");
    } catch (const KeychainError& error) {
        // Adds 1 only for the notAvailable status, so a result of 2 means that both the write and
        // the read failed in the expected way.
        failures += error.status() == KeychainError::notAvailable;
    }
    try {
        store.read("k");
    } catch (const KeychainError& error) {
        failures += error.status() == KeychainError::notAvailable;
    }
    return failures;
}

}

// Without a secret service nothing is stored anywhere: the call fails, clearly.
TEST(KeychainWithoutService, FailsInsteadOfFallingBack)
{
    // In this style the child starts the test binary afresh, so it does not inherit threads or an
    // open bus connection from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(keychainFailuresWithoutBus() == 2 ? 0 : 1), testing::ExitedWithCode(0), "");
}
