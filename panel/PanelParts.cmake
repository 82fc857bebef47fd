# The panel's parts that stand apart from the main window (deferred calls,
# text table, version check start, progress bar, About box, pop-up): one
# library, linked by lumvikui and by their tests.
if(NOT TARGET lumvik_panel_parts)
    add_library(lumvik_panel_parts STATIC
        ${CMAKE_CURRENT_LIST_DIR}/CEventQueue.cpp
        ${CMAKE_CURRENT_LIST_DIR}/Language.cpp
        ${CMAKE_CURRENT_LIST_DIR}/VersionCheckStart.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TMurxExtProgressBar.cpp
    )
    target_include_directories(lumvik_panel_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(lumvik_panel_parts PUBLIC lumvik_winlib version gdi32 user32)
endif()
