# The option editor's mapping, the Options dialog and the colour button: one
# library, linked by lumvikui and by their tests.
if(NOT TARGET lumvik_panel_editor)
    add_library(lumvik_panel_editor STATIC
        ${CMAKE_CURRENT_LIST_DIR}/EntryOptions.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TColorButtonNF.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TSettingsForm.cpp
    )
    target_include_directories(lumvik_panel_editor PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(lumvik_panel_editor PUBLIC lumvik_store_core lumvik_winlib gdi32 user32)
endif()
