// The page side of the web backend (declared for C++ in web_page.h): the form's elements, the
// listeners that queue input for the message loop, and the wait the loop yields in.
//
// Nothing here runs on its own: listeners only queue an input and resolve the loop's wait, so an
// idle page has no timer and no animation frame pending.

mergeInto(LibraryManager.library, {
  $WebPage: {
    forms: [],   // {element, width, height, canvases: [], buttons: [], focus: button or null}
    queue: [],   // inputs waiting for the message loop: [kind, form, key, shift, character, x, y]
    wake: null,  // resolves the loop's wait
    mouseForm: -1,  // the form the left button went down in, until it comes up
    pointer: null,  // the finger or pen pressing on a form, {id, form}, until it lifts
    pointerType: '',  // what last went down on a form: 'mouse', 'touch' or 'pen'
    escape: null,  // the Esc button beneath the main form
    // Phones and tablets: a coarse pointer that can't hover, and no keyboard to count on.
    touchScreen: null,

    post: function(input) {
      WebPage.queue.push(input);
      var wake = WebPage.wake;
      WebPage.wake = null;
      if (wake) wake();
    },

    state: function(name) {
      document.documentElement.setAttribute('data-morvelin', name);
      Module['morvelin'].state = name;
    },

    // A message dialog is up: the keys are its own, and the focus stays in it.
    dialogOpen: function() { return document.querySelector('dialog[open]') !== null; },

    focusButton: function() {
      if (WebPage.dialogOpen()) return;
      var form = WebPage.forms[0];
      if (form && form.focus && !form.element.hidden && document.activeElement !== form.focus)
        form.focus.focus({preventScroll: true});
    },

    formOf: function(node) {
      for (var i = 0; i < WebPage.forms.length; i++)
        if (WebPage.forms[i].element.contains(node)) return i;
      return 0;
    },

    // Key roles and characters as the other builds' backends give them (C++ WebInput::Key).
    keyInput: function(kind, form, key, shiftKey, ctrlKey, altKey) {
      var role = 3, character = 0;
      if (key === 'Enter') { role = 0; character = 13; }
      else if (key === 'Tab') { role = 1; character = 9; }
      else if (key === ' ') { role = 2; character = 32; }
      else if (key === 'Escape') character = 27;
      else if (key === 'Backspace') character = 8;
      else if (key === 'Delete') character = 127;
      else if (key.length === 1 && key.charCodeAt(0) < 128) {
        character = key.charCodeAt(0);
        // Ctrl with a letter or one of @[\]^_ types the control character, as on Windows.
        if (ctrlKey && !altKey && character >= 64) character &= 31;
      }
      var shift = (shiftKey ? 1 : 0) | (ctrlKey ? 2 : 0) | (altKey ? 4 : 0);
      return [kind, form, role, shift, character, 0, 0];
    },

    onKey: function(event) {
      if (WebPage.forms.length === 0 || WebPage.dialogOpen() || event.isComposing) return;
      var input = WebPage.keyInput(event.type === 'keydown' ? 0 : 1, WebPage.formOf(event.target), event.key,
                                   event.shiftKey, event.ctrlKey, event.altKey);
      // Enter, Space and Tab are the form's: the browser's own click on a focused button (Enter
      // at key-down, Space at release) would be a second press, and Tab would take the focus
      // away from the page's button.
      if (input[2] !== 3) event.preventDefault();
      WebPage.post(input);
    },

    // A press (2), move (3) or release (4) of the left button, a finger or a pen, at the event's
    // place in the form's coordinates. The form may be shown magnified: its box on screen against
    // its own size is the scale the page shows it at.
    postPointer: function(kind, form, event) {
      var f = WebPage.forms[form], box = f.element.getBoundingClientRect();
      var scaleX = box.width / f.width, scaleY = box.height / f.height;
      WebPage.post([kind, form, 3, 0, 0, Math.floor((event.clientX - box.left) / scaleX), Math.floor((event.clientY - box.top) / scaleY)]);
    },

    onMouseDown: function(form, event) {
      if (event.button !== 0 || WebPage.pointer) return;
      WebPage.mouseForm = form;
      WebPage.postPointer(2, form, event);
    },

    onMouseMove: function(event) {
      if (WebPage.mouseForm < 0) return;
      WebPage.postPointer(3, WebPage.mouseForm, event);
    },

    onMouseUp: function(event) {
      if (event.button !== 0 || WebPage.mouseForm < 0) return;
      var form = WebPage.mouseForm;
      WebPage.mouseForm = -1;
      WebPage.postPointer(4, form, event);
    },

    // A finger or a pen does on a form what the left mouse button does, the first finger alone:
    // others are ignored until it lifts. The form captures it, so that it goes on reporting
    // once it leaves; its press is prevented, so the browser makes no mouse events of it too.
    onPointerDown: function(form, event) {
      WebPage.pointerType = event.pointerType;
      if (event.pointerType === 'mouse') return;
      event.preventDefault();
      if (!event.isPrimary || event.button !== 0 || WebPage.pointer || WebPage.mouseForm >= 0) return;
      WebPage.pointer = {id: event.pointerId, form: form};
      WebPage.forms[form].element.setPointerCapture(event.pointerId);
      WebPage.postPointer(2, form, event);
    },

    onPointerMove: function(event) {
      var pointer = WebPage.pointer;
      if (!pointer || event.pointerId !== pointer.id) return;
      WebPage.postPointer(3, pointer.form, event);
    },

    // Lifted, the press ends where the pointer is; cancelled (the browser took the touch for
    // itself), the button it held comes up without a click.
    onPointerEnd: function(event) {
      var pointer = WebPage.pointer;
      if (!pointer || event.pointerId !== pointer.id) return;
      WebPage.pointer = null;
      if (event.type === 'pointercancel') {
        WebPage.post([6, pointer.form, 3, 0, 0, 0, 0]);
        return;
      }
      WebPage.postPointer(4, pointer.form, event);
    },

    // How much larger the main form is shown: on a touch screen the largest whole m with the form
    // and the Esc button's row beneath it inside the viewport, so that each picture pixel stays a
    // whole block of device pixels and START is big enough for a finger. Where even m = 1 is too
    // large (a phone narrower than the window), k over the device pixel ratio for the largest
    // whole k that fits, at least 1: each picture pixel is then k device pixels. A desktop keeps
    // 1, the browser's own zoom being its user's choice.
    zoom: function(form, touch) {
      if (!touch) return 1;
      var root = document.documentElement, width = root.clientWidth, height = root.clientHeight;
      var fits = function(zoom) {
        return form.width * zoom <= width && (form.height + WebPage.escapeGap + WebPage.escapeHeight(form, zoom)) * zoom <= height;
      };
      for (var m = Math.floor(width / form.width); m >= 1; m--) if (fits(m)) return m;
      var ratio = devicePixelRatio;
      for (var k = Math.ceil(ratio) - 1; k > 1; k--) if (fits(k / ratio)) return k / ratio;
      return Math.min(1, 1 / ratio);
    },

    // The Esc button's gap above it, and its height shown at zoom: START's, and never less than
    // a finger's target of 44 CSS pixels. In the form's pixels.
    escapeGap: 8,
    escapeHeight: function(form, zoom) {
      return Math.max(form.focus ? parseFloat(form.focus.style.height) : 0, 44 / zoom);
    },

    // The main form at its zoom, and the Esc button beneath it on a touch screen only. Both are
    // laid out at the form's own size and drawn scaled (a transform of the element holding them,
    // not CSS zoom): below 1, CSS zoom would lay START out at fractions of a CSS pixel, which the
    // browser rounds to whole ones, and draw no border thinner than one.
    magnify: function() {
      var form = WebPage.forms[0];
      if (!form) return;
      var touch = WebPage.touchScreen.matches, zoom = WebPage.zoom(form, touch);
      form.element.parentNode.style.transform = zoom === 1 ? '' : 'scale(' + zoom + ')';
      if (WebPage.escape) {
        WebPage.escape.style.height = WebPage.escapeHeight(form, zoom) + 'px';
        WebPage.escape.hidden = !touch;
      }
    },

    // Where no keyboard may be, a button beneath the main form, as wide as it, that is its Esc
    // key: a click queues the key's press and release as the key listener does. It looks like
    // START. It never takes the focus from START: a press on it is prevented, and it is left
    // out of the tab order.
    addEscape: function() {
      var form = WebPage.forms[0];
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'morvelin-escape';
      button.textContent = 'Esc';
      button.tabIndex = -1;
      button.setAttribute('aria-keyshortcuts', 'Escape');
      button.style.font = form.element.style.font;
      button.style.width = form.width + 'px';
      button.style.marginTop = WebPage.escapeGap + 'px';
      var keep = function(event) { event.preventDefault(); };
      button.addEventListener('pointerdown', keep);
      button.addEventListener('mousedown', keep);
      button.addEventListener('click', function() {
        WebPage.post(WebPage.keyInput(0, 0, 'Escape', false, false, false));
        WebPage.post(WebPage.keyInput(1, 0, 'Escape', false, false, false));
      });
      form.element.after(button);
      WebPage.escape = button;
    },

    listen: function() {
      window.addEventListener('keydown', WebPage.onKey, true);
      window.addEventListener('keyup', WebPage.onKey, true);
      // Clicks on the drawing area, the window or the rest of the page don't take the focus
      // from the button.
      window.addEventListener('mousedown', function(event) {
        if (!(event.target instanceof HTMLButtonElement) && !WebPage.dialogOpen()) event.preventDefault();
      }, true);
      window.addEventListener('mousemove', WebPage.onMouseMove, true);
      window.addEventListener('mouseup', WebPage.onMouseUp, true);
      window.addEventListener('pointermove', WebPage.onPointerMove, true);
      window.addEventListener('pointerup', WebPage.onPointerEnd, true);
      window.addEventListener('pointercancel', WebPage.onPointerEnd, true);
      // A phone turned, a window resized, a keyboard or mouse attached to a tablet.
      WebPage.touchScreen = matchMedia('(pointer: coarse) and (hover: none)');
      WebPage.touchScreen.addEventListener('change', WebPage.magnify);
      window.addEventListener('resize', WebPage.magnify);
      // START has the focus whenever the page has it.
      window.addEventListener('focus', WebPage.focusButton);
      document.addEventListener('focusin', function(event) {
        var form = WebPage.forms[0];
        if (form && event.target !== form.focus && !WebPage.dialogOpen()) WebPage.focusButton();
      });
    }
  },

  web_page_create_form__deps: ['$WebPage'],
  web_page_create_form: function(caption, width, height, color, font, fontPixels) {
    if (WebPage.forms.length === 0) WebPage.listen();
    var element = document.createElement('div');
    element.className = 'morvelin-form';
    element.hidden = true;
    element.style.width = width + 'px';
    element.style.height = height + 'px';
    var rgb = '#' + (0x1000000 | color).toString(16).slice(1);
    element.style.backgroundColor = rgb;
    element.style.font = fontPixels + 'px ' + UTF8ToString(font);
    var index = WebPage.forms.length;
    if (index === 0) {
      document.title = UTF8ToString(caption);
      // The page is the main window: what lies beyond its client area is the window colour
      // too, as in a maximized window.
      document.body.style.backgroundColor = rgb;
    }
    element.addEventListener('mousedown', function(event) { WebPage.onMouseDown(index, event); });
    element.addEventListener('pointerdown', function(event) { WebPage.onPointerDown(index, event); });
    // No menu from a long press; the mouse's right button keeps the browser's.
    element.addEventListener('contextmenu', function(event) {
      if (WebPage.pointerType === 'touch' || WebPage.pointerType === 'pen') event.preventDefault();
    });
    (document.getElementById('morvelin') || document.body).appendChild(element);
    WebPage.forms.push({element: element, width: width, height: height, canvases: [], buttons: [], focus: null});
    return index;
  },

  web_page_add_canvas__deps: ['$WebPage'],
  web_page_add_canvas: function(form, left, top, width, height, id, stretch) {
    var canvas = document.createElement('canvas');
    // No picture yet: a canvas of no pixels shows the window colour behind it.
    canvas.width = 0;
    canvas.height = 0;
    canvas.style.left = left + 'px';
    canvas.style.top = top + 'px';
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    if (!stretch) {
      canvas.style.objectFit = 'none';
      canvas.style.objectPosition = 'left top';
    }
    canvas.id = UTF8ToString(id);
    var f = WebPage.forms[form];
    f.element.appendChild(canvas);
    f.canvases.push({element: canvas, context: null});
    return f.canvases.length - 1;
  },

  web_page_add_button__deps: ['$WebPage'],
  web_page_add_button: function(form, left, top, width, height, id, caption) {
    var button = document.createElement('button');
    button.type = 'button';
    button.id = UTF8ToString(id);
    button.textContent = UTF8ToString(caption);
    button.style.left = left + 'px';
    button.style.top = top + 'px';
    button.style.width = width + 'px';
    button.style.height = height + 'px';
    var f = WebPage.forms[form];
    var index = f.buttons.length;
    // A click that came with no mouse press (detail 0: assistive technology's default action,
    // element.click()) is the button's own; a mouse click reaches the form as press and release,
    // and Enter and Space never click it (their default is prevented).
    button.addEventListener('click', function(event) {
      if (event.detail !== 0) return;
      Module['morvelin'].clicks++;
      WebPage.post([5, form, 3, 0, 0, index, 0]);
    });
    f.element.appendChild(button);
    f.buttons.push(button);
    return index;
  },

  web_page_set_focus__deps: ['$WebPage'],
  web_page_set_focus: function(form, button) {
    WebPage.forms[form].focus = WebPage.forms[form].buttons[button];
  },

  web_page_show_form__deps: ['$WebPage'],
  web_page_show_form: function(form) {
    WebPage.forms[form].element.hidden = false;
    if (form === 0) {
      WebPage.addEscape();
      WebPage.magnify();
      WebPage.focusButton();
      WebPage.state('ready');
    }
  },

  web_page_put_picture__deps: ['$WebPage'],
  web_page_put_picture: function(form, index, rgba, width, height, x, y, w, h) {
    var canvas = WebPage.forms[form].canvases[index];
    if (canvas.element.width !== width || canvas.element.height !== height) {
      canvas.element.width = width;
      canvas.element.height = height;
      canvas.context = null;
    }
    if (!canvas.context) canvas.context = canvas.element.getContext('2d', {alpha: false});
    // A view of the program's memory, not a copy; only the dirty part is put.
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    canvas.context.putImageData(new ImageData(pixels, width, height), 0, 0, x, y, w, h);
    Module['morvelin'].uploads++;
  },

  web_page_set_button__deps: ['$WebPage'],
  web_page_set_button: function(form, index, caption, pressed) {
    var button = WebPage.forms[form].buttons[index];
    var text = UTF8ToString(caption);
    if (button.textContent !== text) button.textContent = text;
    button.classList.toggle('pressed', pressed !== 0);
  },

  web_page_take_input__deps: ['$WebPage'],
  web_page_take_input: function(to) {
    var input = WebPage.queue.shift();
    if (!input) return 0;
    for (var i = 0; i < 7; i++) HEAP32[(to >> 2) + i] = input[i];
    return 1;
  },

  web_page_wait_input__deps: ['$WebPage'],
  web_page_wait_input: function() {
    // Called again when the stack is rewound; handleSleep tells the two calls apart.
    return Asyncify.handleSleep(function(wakeUp) {
      if (WebPage.queue.length > 0) return wakeUp();
      Module['morvelin'].waiting = true;
      WebPage.wake = function() {
        Module['morvelin'].waiting = false;
        wakeUp();
      };
    });
  },

  web_page_show_error__deps: ['$WebPage'],
  web_page_show_error: function(title, message) {
    var dialog = document.createElement('dialog');
    dialog.className = 'morvelin-error';
    dialog.setAttribute('aria-label', UTF8ToString(title));
    var text = document.createElement('p');
    text.textContent = UTF8ToString(message);
    var buttons = document.createElement('form');
    buttons.method = 'dialog';
    var ok = document.createElement('button');
    ok.textContent = 'OK';
    buttons.appendChild(ok);
    dialog.appendChild(text);
    dialog.appendChild(buttons);
    dialog.addEventListener('close', function() {
      dialog.remove();
      WebPage.focusButton();
    });
    document.body.appendChild(dialog);
    dialog.showModal();
    ok.focus();
  },

  web_page_show_failure__deps: ['$WebPage'],
  web_page_show_failure: function(message) {
    Module['morvelinFailure'](UTF8ToString(message));
  }
});
