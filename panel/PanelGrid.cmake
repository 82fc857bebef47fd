# The entry grid's parts that stand apart from the main window (icon loader,
# the grid's texts): one library, linked by lumvikui and by their tests.
if(NOT TARGET lumvik_panel_grid)
    add_library(lumvik_panel_grid STATIC
        ${CMAKE_CURRENT_LIST_DIR}/IconLoader.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GridTexts.cpp
    )
    target_include_directories(lumvik_panel_grid PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(lumvik_panel_grid PUBLIC lumvik_store_core comctl32 ole32 shell32)
endif()
