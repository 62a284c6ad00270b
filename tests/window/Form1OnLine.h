#pragma once

// What every window suite starts from: the devices' side of a fresh test line behind its fixed
// device name, and the main window built for it. A suite derives from this, builds in init() and
// takes down in cleanup(), so no test function inherits a line, a window or a box from the last.

#include "Form1.h"
#include "LinePeer.h"
#include "Station.h"
#include "WindowFinder.h"

#include <QObject>
#include <QTest>

class Form1OnLine : public QObject
{
protected:
    // A fresh line and the window for it, not started up yet.
    void buildOnLine()
    {
        m_peer = new LinePeer;
        QVERIFY(m_peer->isValid());
        m_form = new quorvane::Form1;
    }

    // The program's start-up on the test line, which must leave the port open.
    void startOnLine()
    {
        m_form->startUp(m_peer->devicePath());
        QVERIFY(m_form->station()->portOpen());
    }

    // Both, for the suites whose tests all begin on an open line.
    void openOnLine()
    {
        buildOnLine();
        if (m_form)
            startOnLine();
    }

    // Boxes first, so the next test starts with none on screen; then the window, before its line.
    void takeDown()
    {
        WindowFinder::dismissAll();
        delete m_form;
        m_form = nullptr;
        delete m_peer;
        m_peer = nullptr;
    }

    LinePeer *m_peer = nullptr;
    quorvane::Form1 *m_form = nullptr;
};
