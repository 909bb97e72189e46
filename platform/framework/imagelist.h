// Icons and image lists of the class library, over QImage. An icon has a
// handle that the shell stand-in looks up to find the picture it shows; an
// image list tells its change links whenever its images change.
#pragma once

#include <QIcon>
#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/framework/component.h"

namespace qz {

using IconHandle = std::uint32_t;

class Icon {
public:
    Icon() = default;
    ~Icon();
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;

    // Takes over the other icon's picture (an empty one empties this one).
    void Assign(const Icon& other);
    void SetImage(const QImage& image);
    void Clear();
    const QImage& Image() const { return image_; }
    bool Empty() const { return image_.isNull(); }
    // A process-wide number for the current picture, new for every picture
    // given; 0 while empty.
    IconHandle Handle() const { return handle_; }

private:
    QImage image_;
    IconHandle handle_ = 0;
};

// The picture behind a live icon handle; a null image for 0 or a handle
// whose icon has changed or gone.
QImage IconImage(IconHandle handle);

class ImageList;

// Registered with an image list; runs OnChange on every change of it.
class ChangeLink {
public:
    ChangeLink() = default;
    explicit ChangeLink(std::function<void(ImageList* sender)> onChange)
        : OnChange(std::move(onChange)) {}
    ~ChangeLink();
    ChangeLink(const ChangeLink&) = delete;
    ChangeLink& operator=(const ChangeLink&) = delete;

    // The list this link is registered with; cleared when that list goes.
    ImageList* Sender = nullptr;
    std::function<void(ImageList* sender)> OnChange;
};

class ImageList : public Component {
public:
    explicit ImageList(int width = 16, int height = 16, QObject* owner = nullptr);
    ~ImageList() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }

    // Images are kept at the list's size. Add returns the new index.
    int Add(const QImage& image);
    // Adds every Width-wide cell of a strip, left to right; returns how many.
    int AddStrip(const QImage& strip);
    bool Replace(int index, const QImage& image);
    bool Delete(int index);
    void Clear();
    // Image `index`; a null image when out of range.
    QImage Image(int index) const;
    // Copies image `index` into the icon; false (icon untouched) when out of range.
    bool GetIcon(int index, Icon& icon) const;
    // Image `index` as an icon for item views, made once per image and shared
    // by every row that shows it, so that refilling a list makes no new
    // pixmaps; a null icon when out of range.
    QIcon ViewIcon(int index) const;

    void RegisterChanges(ChangeLink* link);
    void UnRegisterChanges(ChangeLink* link);

private:
    void Change();
    QImage Fit(const QImage& image) const;

    int width_;
    int height_;
    std::vector<QImage> images_;
    mutable std::vector<QIcon> viewIcons_;  // made on first use, dropped on any change
    std::vector<ChangeLink*> links_;
};

}  // namespace qz
