// One tile of the current-status page: a button (control id 7000 + slot)
// whose text is the device code and whose face is the tile picture. The
// picture is painted when the tile is first shown after a change and kept
// until the next change or until the page lets it go (tiles scrolled far
// out of view), so 999 tiles do not hold 999 pictures.
#pragma once

#include "tile_model.h"

#include <QAbstractButton>
#include <QPixmap>

namespace station::status {

class TileButton : public QAbstractButton {
public:
    TileButton(int slot, QWidget* parent);

    int slot() const { return slot_; }
    // Takes a new input; the picture is redrawn at the next paint.
    void setInput(const TileInput& input);
    const TileInput& input() const { return input_; }
    // How often the tile took an input (create or update) and how often its
    // picture was drawn.
    int updates() const { return updates_; }
    int pictures() const { return pictures_; }
    bool holdsPicture() const { return !picture_.isNull(); }
    void releasePicture();

    QSize sizeHint() const override { return {kTileWidth, kTileHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int slot_;
    TileInput input_;
    QPixmap picture_;
    bool dirty_ = true;
    int updates_ = 0;
    int pictures_ = 0;
};

}  // namespace station::status
