# The panel's parts that stand apart from the main window (deferred calls,
# text table, version check start, progress bar, About box, pop-up): one
# library, linked by lumvikui and by their tests.
if(NOT TARGET lumvik_panel_parts)
    add_library(lumvik_panel_parts STATIC
        ${CMAKE_CURRENT_LIST_DIR}/CEventQueue.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Language.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VersionCheckStart.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TMurxExtProgressBar.cpp
        ${CMAKE_CURRENT_LIST_DIR}/CenterFormOver.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TAboutForm.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TInfoForm1.cpp
    )
    # The About picture travels with every program that links the parts (a
    # resource in a static library would be left out by the linker).
    target_sources(lumvik_panel_parts INTERFACE ${CMAKE_CURRENT_LIST_DIR}/TAboutForm.rc)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/TAboutForm.rc PROPERTIES
        OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/res/AboutPicture.png)
    target_include_directories(lumvik_panel_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(lumvik_panel_parts PUBLIC lumvik_winlib version gdi32 user32 shell32)
endif()
