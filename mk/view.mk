# brix-view (docs/view.md): a capture as a page to open in a browser.
#   make view [CAPTURE=path/to/file.cap] [VIEW_FLAGS="--fast --truth file.truth"]
# writes file.html next to the capture (simulating build/demo.cap first when it is missing).
#   make view-measure
# makes an hour of a trembling session at 60 Hz, its page, and loads it in headless Chromium:
# the page's size, load time and slowest seek, as docs/view.md quotes them; then streams the same
# hour to brix-view --live as fast as it takes it, with a page following: the memory of the tool,
# its decoder and the page as the hour goes (tools/view/measure/live_hour.mjs).
.PHONY: view view-measure

VIEW_FLAGS ?=
VIEW_MEASURE_DIR := build/view-measure

# Each builds only what it runs, as make demo does.
view: configure
	cmake --build build -j $(JOBS) --target brix-view brix-simulate
	@if [ ! -f "$(CAPTURE)" ]; then \
	  if [ "$(CAPTURE)" = "build/demo.cap" ]; then build/brix-simulate $(CAPTURE); \
	  else echo "make view: no capture at $(CAPTURE)" >&2; exit 2; fi; \
	fi
	build/brix-view $(VIEW_FLAGS) $(CAPTURE)

view-measure: configure
	cmake --build build -j $(JOBS) --target brix-view brix-view-trembling-capture brix_view_npm
	mkdir -p $(VIEW_MEASURE_DIR)
	build/brix-view-trembling-capture $(VIEW_MEASURE_DIR)/hour.cap 3600
	build/brix-view --fast -o $(VIEW_MEASURE_DIR)/hour.html $(VIEW_MEASURE_DIR)/hour.cap
	node tests/browser/view_page.test.mjs --measure $(VIEW_MEASURE_DIR)/hour.html \
	  --chromium "$$(command -v chromium)" --modules build/tools/view/npm/node_modules
	node tools/view/measure/live_hour.mjs --view build/brix-view --capture $(VIEW_MEASURE_DIR)/hour.cap \
	  --chromium "$$(command -v chromium)" --modules build/tools/view/npm/node_modules
