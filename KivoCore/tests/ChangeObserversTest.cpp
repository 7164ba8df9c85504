/*
 * Pins down what a list of callbacks does when a change is announced: callbacks run in the order
 * they were added, remove takes the number that add returned, and a callback may itself add or
 * remove entries while an announcement is under way.
 */
#include "KivoCore/ChangeObservers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

TEST(ChangeObservers, EachPresentObserverHearsTheChangeInTheOrderAdded)
{
    ChangeObservers<const std::string&> observers;
    std::vector<std::string> heard;
    observers.add([&](const std::string& change) { heard.push_back("first " + change); });
    const std::uint64_t second = observers.add([&](const std::string& change) { heard.push_back("second " + change); });
    observers.add([&](const std::string& change) { heard.push_back("third " + change); });

    observers.announce("a");
    observers.remove(second);
    observers.announce("b");

    EXPECT_EQ(heard, (std::vector<std::string> { "first a", "second a", "third a", "first b", "third b" }));
}

TEST(ChangeObservers, AnObserverMayChangeTheListWhileItHears)
{
    ChangeObservers<> observers;
    std::vector<std::string> heard;
    // Captured by reference, because the number exists only once add has returned; the callback
    // reads it later, during announce.
    std::uint64_t self = 0;
    self = observers.add([&] {
        heard.push_back("once");
        observers.remove(self);
        observers.add([&] { heard.push_back("added"); });
    });

    observers.announce(); // the list's lock is not held here, or this would never return
    EXPECT_EQ(heard, std::vector<std::string> { "once" }); // only those present when it began
    observers.announce();
    EXPECT_EQ(heard, (std::vector<std::string> { "once", "added" }));
}

}
}
