/*
 * Gives each non-null Icon image a nonzero handle in a process-wide table, so that IconImage can
 * look the image up by handle. ImageList keeps ARGB32 images all fitted to the list's size, and
 * after each change calls the OnChange of every registered ChangeLink. A link's Sender names the
 * list it is registered with; a link's destructor unregisters it, and a list's destructor clears
 * Sender on the links still listed. View QIcons are built lazily and dropped on every change.
 */
#include "platform/framework/imagelist.h"

#include <QPixmap>
#include <algorithm>
#include <map>
#include <mutex>

namespace qz {
namespace {

struct IconTable {
    std::mutex m;
    IconHandle next = 1;
    std::map<IconHandle, QImage> images;
};

// Never destroyed: icons held by other process-wide objects unregister
// during static destruction, in no fixed order with this table.
IconTable& Table() {
    static IconTable* table = new IconTable;
    return *table;
}

IconHandle Register(const QImage& image) {
    IconTable& t = Table();
    std::lock_guard lock(t.m);
    // Handles count up and wrap; after a wrap 0 is skipped, so 0 stays free to mean no icon.
    IconHandle h = t.next++;
    if (t.next == 0)
        t.next = 1;  // 0 means "no icon"
    t.images[h] = image;
    return h;
}

void Unregister(IconHandle h) {
    if (h == 0)
        return;
    IconTable& t = Table();
    std::lock_guard lock(t.m);
    t.images.erase(h);
}

}  // namespace

// ---- Icon ---------------------------------------------------------------------

Icon::~Icon() {
    Unregister(handle_);
}

void Icon::Assign(const Icon& other) {
    if (&other == this)
        return;
    SetImage(other.image_);
}

void Icon::SetImage(const QImage& image) {
    // The old handle goes first, so an Icon holds at most one table entry; a null image leaves the
    // handle at 0.
    Unregister(handle_);
    image_ = image;
    handle_ = image_.isNull() ? 0 : Register(image_);
}

void Icon::Clear() {
    SetImage(QImage());
}

QImage IconImage(IconHandle handle) {
    if (handle == 0)
        return {};
    IconTable& t = Table();
    std::lock_guard lock(t.m);
    auto it = t.images.find(handle);
    return it == t.images.end() ? QImage() : it->second;
}

// ---- ChangeLink ---------------------------------------------------------------

ChangeLink::~ChangeLink() {
    if (Sender != nullptr)
        Sender->UnRegisterChanges(this);
}

// ---- ImageList ----------------------------------------------------------------

ImageList::ImageList(int width, int height, QObject* owner)
    : Component(owner), width_(std::max(width, 1)), height_(std::max(height, 1)) {}

ImageList::~ImageList() {
    Destroying();
    // Clearing Sender keeps the destructors of links that outlive the list from calling back into
    // it.
    for (ChangeLink* link : links_)
        link->Sender = nullptr;
}

QImage ImageList::Fit(const QImage& image) const {
    if (image.isNull()) {
        // A null image becomes a transparent cell of the list's size, so every index still yields
        // a full-size picture.
        QImage blank(width_, height_, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != width_ || img.height() != height_) {
        // The aspect ratio is not kept: a 32x16 image in a 16x16 list is squeezed to 16x16.
        img = img.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return img;
}

int ImageList::Add(const QImage& image) {
    images_.push_back(Fit(image));
    Change();
    return Count() - 1;
}

int ImageList::AddStrip(const QImage& strip) {
    if (strip.isNull())
        return 0;
    // Only whole cells count: a 40-pixel-wide strip in a 16-wide list gives 2 cells, and its last
    // 8 columns are dropped.
    const int cells = strip.width() / width_;
    for (int i = 0; i < cells; ++i) {
        images_.push_back(
            Fit(strip.copy(i * width_, 0, width_, std::min(strip.height(), height_))));
    }
    // A strip narrower than one cell adds nothing and notifies no one.
    if (cells > 0)
        Change();
    return cells;
}

bool ImageList::Replace(int index, const QImage& image) {
    if (index < 0 || index >= Count())
        return false;
    images_[static_cast<size_t>(index)] = Fit(image);
    Change();
    return true;
}

bool ImageList::Delete(int index) {
    if (index < 0 || index >= Count())
        return false;
    images_.erase(images_.begin() + index);
    Change();
    return true;
}

void ImageList::Clear() {
    images_.clear();
    Change();
}

QImage ImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return images_[static_cast<size_t>(index)];
}

bool ImageList::GetIcon(int index, Icon& icon) const {
    if (index < 0 || index >= Count())
        return false;
    icon.SetImage(images_[static_cast<size_t>(index)]);
    return true;
}

QIcon ImageList::ViewIcon(int index) const {
    if (index < 0 || index >= Count())
        return {};
    // resize keeps the icons already built; new slots stay null until requested, and Change clears
    // the cache so that slots stay aligned with indices.
    viewIcons_.resize(images_.size());
    QIcon& icon = viewIcons_[static_cast<size_t>(index)];
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(images_[static_cast<size_t>(index)]));
    return icon;
}

void ImageList::RegisterChanges(ChangeLink* link) {
    if (link == nullptr)
        return;
    // A link belongs to one list at a time; registering it with another list takes it out of the
    // old one first.
    if (link->Sender != nullptr && link->Sender != this)
        link->Sender->UnRegisterChanges(link);
    link->Sender = this;
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void ImageList::UnRegisterChanges(ChangeLink* link) {
    if (link == nullptr)
        return;
    std::erase(links_, link);
    if (link->Sender == this)
        link->Sender = nullptr;
}

void ImageList::Change() {
    // Indices may have shifted, so the cached view icons no longer match.
    viewIcons_.clear();
    // A handler may register or unregister links; walk a copy and skip the
    // ones gone meanwhile.
    const std::vector<ChangeLink*> links = links_;
    for (ChangeLink* link : links) {
        if (std::find(links_.begin(), links_.end(), link) == links_.end())
            continue;
        if (link->OnChange)
            link->OnChange(this);
    }
}

}  // namespace qz
