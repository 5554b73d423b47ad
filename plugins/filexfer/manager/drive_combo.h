// The drive combo of the drive toolbar: the drive list's items drawn with an icon each, the
// computers' headers at an indent of 4 pixels and their drives at 20, every row 18 pixels
// high. A drive chosen by the user is shown in its computer's window.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <functional>

namespace ftx {

class CDriveList;
class CPmxDoc;

// The combo's icons by their resource numbers.
enum eDriveIcon : int {
    kIconThisPc = 222,
    kIconOtherPc = 223,
    kIconInitial = 11,
    kIconRemovable = 231,
    kIconFixed = 229,
    kIconNetwork = 232,
    kIconCdRom = 228,
    kIconRamDisk = 230,
    kIconFloppy144 = 7,
    kIconFloppy720 = 6,
};

// Drive types as the drives reply gives them.
enum : unsigned { kDriveRemovable = 2, kDriveFixed = 3, kDriveRemote = 4, kDriveCdRom = 5, kDriveRamDisk = 6 };

struct DriveIconChoice {
    int icon = kIconInitial;
    int indent = 20;
};
// The icon and indent of an item from its text, the two header texts and its document.
DriveIconChoice ChooseDriveIcon(const QString& text, const QString& thisHeader, const QString& otherHeader,
                                const CPmxDoc* doc);
QIcon DriveIcon(int icon);

class CDriveCombo : public QComboBox {
  public:
    static constexpr int kId = 32780;
    static constexpr int kWidth = 300;
    static constexpr int kItemHeight = 18;
    explicit CDriveCombo(QWidget* parent = nullptr);

    // Set by the frame once the drive list exists; the handler shows the chosen document.
    void Attach(CDriveList* list, std::function<void(CPmxDoc*)> show);
    CDriveList* List() const { return list_; }

  private:
    void OnActivated(int index);
    CDriveList* list_ = nullptr;
    std::function<void(CPmxDoc*)> show_;
};

}  // namespace ftx
