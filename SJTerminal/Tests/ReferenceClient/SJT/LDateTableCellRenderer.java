// The client's own class LDateTableCellRenderer, as far as the terminal's scripts use it.
package SJT;

public class LDateTableCellRenderer extends javax.swing.table.DefaultTableCellRenderer {
    public LDateTableCellRenderer() {}
    public LDateTableCellRenderer(java.util.Locale locale) {}
}
