# Every outside library of the engine and the desktop application, found once
# and exposed as imported targets.

find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(Ceres REQUIRED)
find_package(Boost REQUIRED COMPONENTS filesystem system regex program_options thread)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(GLEW REQUIRED)
find_package(GLUT REQUIRED)
find_package(OpenSceneGraph REQUIRED COMPONENTS osg osgDB osgGA osgViewer osgUtil osgText)
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets OpenGL)
find_package(tinyxml2 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLANN REQUIRED IMPORTED_TARGET flann)

# glog comes in through Ceres; its own package config is not always present.
find_path(GLOG_INCLUDE_DIR glog/logging.h REQUIRED)
find_library(GLOG_LIBRARY glog REQUIRED)
add_library(zephal::glog INTERFACE IMPORTED)
target_include_directories(zephal::glog INTERFACE ${GLOG_INCLUDE_DIR})
target_link_libraries(zephal::glog INTERFACE ${GLOG_LIBRARY})

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(zephal::freeimage INTERFACE IMPORTED)
target_include_directories(zephal::freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(zephal::freeimage INTERFACE ${FREEIMAGE_LIBRARY})

find_path(VLFEAT_INCLUDE_DIR vl/sift.h REQUIRED)
find_library(VLFEAT_LIBRARY vl REQUIRED)
add_library(zephal::vlfeat INTERFACE IMPORTED)
target_include_directories(zephal::vlfeat INTERFACE ${VLFEAT_INCLUDE_DIR})
target_link_libraries(zephal::vlfeat INTERFACE ${VLFEAT_LIBRARY})

find_path(OPENGV_INCLUDE_DIR opengv/absolute_pose/methods.hpp REQUIRED)
find_library(OPENGV_LIBRARY opengv REQUIRED)
add_library(zephal::opengv INTERFACE IMPORTED)
target_include_directories(zephal::opengv INTERFACE ${OPENGV_INCLUDE_DIR})
target_link_libraries(zephal::opengv INTERFACE ${OPENGV_LIBRARY} Eigen3::Eigen)

add_library(zephal::osg INTERFACE IMPORTED)
target_include_directories(zephal::osg INTERFACE ${OPENSCENEGRAPH_INCLUDE_DIRS})
target_link_libraries(zephal::osg INTERFACE ${OPENSCENEGRAPH_LIBRARIES} OpenGL::GL)
