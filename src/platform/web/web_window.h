// The page's elements behind a form: its client area, a <canvas> per image and a real <button>
// per button, at their layout places, and its painting.
#pragma once

#include <cstdint>
#include <vector>

#include "classes.h"

class TButton;
class TForm;
class TImage;

class WebWindow {
public:
    explicit WebWindow(TForm& form);

    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    // Paints the form and shows it in the page, with the focus on its button.
    void Show();
    // Marks part of the client area for the next Paint.
    void Invalidate(const TRect& area);

    TForm& Form() const { return form_; }
    int Number() const { return number_; }
    // The button with that number in the page.
    TButton* Button(int number) const;
    // Brings what is marked up to date in the page; true when anything was.
    bool Paint();

private:
    struct Picture {
        TImage* image;
        int canvas;
        // The picture as the page takes it (RGBA bytes), kept so that only the part that changed
        // is converted and put each time.
        std::vector<std::uint32_t> rgba;
    };
    struct PageButton {
        TButton* button;
        int number;
    };

    TForm& form_;
    int number_;
    std::vector<Picture> pictures_;
    std::vector<PageButton> buttons_;
    TRect invalid_;
};
