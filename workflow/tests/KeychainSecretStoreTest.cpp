#include "KeyringSession.h"

#include "KivoActions/Upload/KeychainStore.h"
#include "workflow/SharedUploadConfiguration.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

// The secret store's rule (kept trimmed; a blank secret removes the item) on
// the real secret service, where an empty item would read back as "" rather
// than as no secret.
TEST(KeychainSecretStore, ReplaceKeepsTheSecretTrimmedAndABlankOneRemovesIt)
{
    ASSERT_TRUE(KeyringSession::shared().isReady());
    const KeychainStore keychain { "dev.kivo.test.workflow-secret", "group.dev.kivo.test" };
    const std::string account = "secret-access-key";
    KeychainSecretStore secrets(keychain);

    secrets.replace("  AKIA/secret+key \n");
    EXPECT_EQ(secrets.read(), "AKIA/secret+key");
    EXPECT_EQ(keychain.read(account), "AKIA/secret+key") << "what the service itself holds";

    secrets.replace("second");
    EXPECT_EQ(KeychainSecretStore(keychain).read(), "second") << "a fresh instance reads the replaced secret";

    secrets.replace(" \t\n");
    EXPECT_EQ(secrets.read(), std::nullopt);
    EXPECT_EQ(keychain.read(account), std::nullopt) << "a blank secret removes the item, it never stores an empty one";
    EXPECT_NO_THROW(secrets.replace("")); // removing what is already gone is no error
    EXPECT_EQ(secrets.read(), std::nullopt);
}
