/*
 * Runs every core test while a MailLibrary and a QCoreApplication stay alive.
 */
#include "platform/mail_transport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const MailLibrary mailLibrary;
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
