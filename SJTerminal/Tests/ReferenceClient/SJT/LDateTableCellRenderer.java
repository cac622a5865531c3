// The client's own class LDateTableCellRenderer, as far as the terminal's scripts use it: a cell
// of milliseconds since 1970 shows its date and time in the client's locale.
package SJT;

public class LDateTableCellRenderer extends javax.swing.table.DefaultTableCellRenderer {
    private java.util.Locale locale = java.util.Locale.getDefault();

    public LDateTableCellRenderer() {}
    public LDateTableCellRenderer(java.util.Locale locale) { this.locale = locale; }

    @Override
    protected void setValue(Object value) {
        try {
            long ms = value instanceof Number ? ((Number) value).longValue()
                                              : Long.parseLong(String.valueOf(value).trim());
            setText(java.text.DateFormat.getDateTimeInstance(java.text.DateFormat.MEDIUM,
                    java.text.DateFormat.MEDIUM, locale).format(new java.util.Date(ms)));
        } catch (NumberFormatException notADate) {
            setText(value == null ? "" : value.toString());
        }
    }
}
