/* The same window in GTK 3: a 256 x 256 drawing area at (0,0) and a 75 x 25 START button at
 * (262,8) with the focus, on a 342 x 259 window in RGB(240,240,240). */
#include <gtk/gtk.h>

/* Builds the widgets, shows them and then stays in gtk_main until the window's destroy signal ends
   the loop. DrawArea fills the area with white whenever GTK asks for a redraw. The button has no
   click handler, so pressing it starts nothing. */
static gboolean DrawArea(GtkWidget* area, cairo_t* cr, gpointer unused) {
    (void)area;
    (void)unused;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    /* FALSE lets the draw signal go on to other handlers. */
    return FALSE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: rgb(240,240,240); }", -1, NULL);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Morvelin");
    /* A window that can't be resized takes its size from its content, so the size request on the
       fixed container below decides the client area. */
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, 342, 259);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 256, 256);
    g_signal_connect(area, "draw", G_CALLBACK(DrawArea), NULL);
    GtkWidget* button = gtk_button_new_with_label("START");
    gtk_widget_set_size_request(button, 75, 25);
    gtk_fixed_put(GTK_FIXED(fixed), area, 0, 0);
    gtk_fixed_put(GTK_FIXED(fixed), button, 262, 8);
    gtk_container_add(GTK_CONTAINER(window), fixed);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(button);
    gtk_main();
    return 0;
}
