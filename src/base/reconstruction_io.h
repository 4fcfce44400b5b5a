#ifndef ZEPHAL_BASE_RECONSTRUCTION_IO_H_
#define ZEPHAL_BASE_RECONSTRUCTION_IO_H_

// The three text files of a reconstruction, the contract between the engine
// that writes them and the desktop application that reads them. Line rules
// in base/text_file.h (CR LF, 6 significant digits, '#' comments, fields
// separated by single spaces).
//
// Camera list:   CAMERA_ID MODEL WIDTH HEIGHT PARAMS[]
// Image list:    IMAGE_ID QW QX QY QZ TX TY TZ CAMERA_ID NAME
//                X Y POINT3D_ID ... (-1 without a 3D point)
//                  one pair of lines per registered image; NAME is the rest
//                  of the line and may contain spaces; the second line is
//                  empty for an image without 2D points.
// 3D point list: POINT3D_ID X Y Z R G B ERROR IMAGE_ID POINT2D_IDX ...
//
// Each file starts with comment lines that name the fields and give counts
// and means. Quaternions are written normalised (a zero quaternion as the
// identity). Entries follow the reconstruction's map order.
//
// Writers raise FileWriteError (util/file_writing.h) naming the file and the
// system's reason when it cannot be opened or written. Readers raise
// TextFileError for a file that cannot be opened or does not follow the
// format, and std::domain_error "Camera model does not exist" for an unknown
// model name.

#include <string>
#include <utility>
#include <vector>

#include "base/camera.h"
#include "base/image.h"
#include "base/point3d.h"
#include "base/reconstruction.h"

namespace zephal {

// Why `name` would not survive a write and a read of the image list ("is
// empty", "holds a line end", "ends in a blank", "ends in a tab"); empty
// when it would. The writer refuses such a name, so whoever names images
// (the engine names them by their photograph's path) can refuse it first.
std::string ImageNameFault(const std::string& name);

void WriteCamerasText(const Reconstruction& reconstruction,
                      const std::string& path);
void WriteImagesText(const Reconstruction& reconstruction,
                     const std::string& path);
void WritePoints3DText(const Reconstruction& reconstruction,
                       const std::string& path);

// The three files as cameras.txt, images.txt and points3D.txt in `folder`.
void WriteText(const Reconstruction& reconstruction, const std::string& folder);
void WriteText(const Reconstruction& reconstruction,
               const std::string& cameras_path, const std::string& images_path,
               const std::string& points3D_path);

// The records of each file in file order. Of two cameras with the same id
// the first is kept; an image id listed twice is an error. Images come back
// registered, with their 2D points and links to 3D point ids, but not
// prepared with their camera.
std::vector<Camera> ReadCamerasText(const std::string& path);
std::vector<Image> ReadImagesText(const std::string& path);
std::vector<std::pair<point3D_t, Point3D>> ReadPoints3DText(
    const std::string& path);

// Fills a new reconstruction (one that never held points) from the three
// files: the cameras, the
// registered images prepared with their cameras, and the 3D points with their
// ids, so that new points continue after the largest id read. The files must
// agree: every image's camera exists, and every link of a 2D point to a 3D
// point is an element of that point's track and the other way round
// (TextFileError otherwise).
void ReadText(const std::string& folder, Reconstruction* reconstruction);
void ReadText(const std::string& cameras_path, const std::string& images_path,
              const std::string& points3D_path, Reconstruction* reconstruction);

}  // namespace zephal

#endif  // ZEPHAL_BASE_RECONSTRUCTION_IO_H_
