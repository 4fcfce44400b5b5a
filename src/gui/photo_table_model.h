#ifndef ZEPHAL_GUI_PHOTO_TABLE_MODEL_H_
#define ZEPHAL_GUI_PHOTO_TABLE_MODEL_H_

// The model of the photo table. It refuses a user-defined focal length that
// the engine cannot use before the cell changes, so the cell and the engine
// input file written from it keep their previous value; the refusal is
// handed to a callback that tells the user.

#include <QStandardItemModel>
#include <functional>

namespace zephal {

class PhotoTableModel : public QStandardItemModel {
 public:
  using RefusalHandler = std::function<void(const QString& text)>;

  PhotoTableModel(QObject* parent, RefusalHandler on_refused);

  bool setData(const QModelIndex& index, const QVariant& value,
               int role = Qt::EditRole) override;

 private:
  RefusalHandler on_refused_;
};

}  // namespace zephal

#endif  // ZEPHAL_GUI_PHOTO_TABLE_MODEL_H_
