// The client's own class LLabelTableCellRenderer, as far as the terminal's scripts use it: a cell
// "index<TAB>text" shows the text after the icon of that index.
package SJT;

public class LLabelTableCellRenderer extends javax.swing.table.DefaultTableCellRenderer {
    private Object[] icons = new Object[0];

    public LLabelTableCellRenderer() {}
    public LLabelTableCellRenderer(Object[] icons) { this.icons = icons; }

    @Override
    protected void setValue(Object value) {
        String text = value == null ? "" : value.toString();
        int tab = text.indexOf('\t');
        setIcon(null);
        if (tab > 0) {
            try {
                int index = Integer.parseInt(text.substring(0, tab));
                if (index >= 0 && index < icons.length && icons[index] instanceof javax.swing.Icon)
                    setIcon((javax.swing.Icon) icons[index]);
                text = text.substring(tab + 1);
            } catch (NumberFormatException notAnIndex) {
            }
        }
        setText(text);
    }
}
