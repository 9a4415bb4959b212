# One include root per folder, so that a target reaches the headers of the folders whose
# targets it links and no others. build/include_roots/<name>/ holds one link, the folder's
# path from the repository's root, to the folder itself: "common/x.hpp" is found under
# include_roots/common only. The target that owns a folder puts its root on its include path,
# PUBLIC when the layers above include the folder's headers and PRIVATE when none may. An
# include that runs up or sideways then finds no file, and the build stops there.
set(BV_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include_roots)
foreach(folder common config alerts config_check launcher server server/http tools/config tools/alert tests)
  string(REPLACE "/" "-" name ${folder})
  get_filename_component(parent ${BV_INCLUDE_ROOTS}/${name}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${BV_INCLUDE_ROOTS}/${name}/${folder} SYMBOLIC)
endforeach()
