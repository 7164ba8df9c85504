#pragma once

// A user's steps taken while a modal question of the app is up, in its
// exec(): the walk runs from inside exec() and, once through, the question
// is answered with its Discard button, as a hand presses it. A walk cut short
// (a failed assertion returns from it) ends the question with no answer.

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>

#include <functional>

#include <gtest/gtest.h>

namespace kivo::test {

// What exec() answered: Discard after a whole walk, if the question kept it.
inline int discardAfterWalk(QMessageBox& question, const std::function<void()>& walk)
{
    QTimer::singleShot(0, &question, [&question, &walk] {
        walk();
        if (::testing::Test::HasFatalFailure() || !question.button(QMessageBox::Discard))
            question.done(-1);
        else
            question.button(QMessageBox::Discard)->click();
    });
    return question.exec();
}

}
