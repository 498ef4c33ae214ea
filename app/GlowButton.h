#pragma once

#include <QPushButton>

// The push button look shared by the window's three command buttons: a rounded, glossy
// blue face that glows under the mouse. Carries the integer Tag of its design.
class TGlowButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TGlowButton(const QString& caption, QWidget* parent = nullptr);

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

protected:
    // A caption wider than the face is drawn in a smaller size of the window's font.
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitCaption();

    int FTag = 0;
};
