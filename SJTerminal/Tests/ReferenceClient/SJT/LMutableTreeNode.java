// The client's own class LMutableTreeNode, as far as the terminal's scripts use it: a node that
// carries its own icons and tool tip, which LTreeCellRenderer shows.
package SJT;

public class LMutableTreeNode extends javax.swing.tree.DefaultMutableTreeNode {
    javax.swing.Icon closedIcon, leafIcon, openIcon;
    String toolTip;

    public LMutableTreeNode() {}

    public LMutableTreeNode(Object userObject, boolean allowsChildren) {
        super(userObject, allowsChildren);
    }

    public void SetClosedIcon(javax.swing.Icon icon) { closedIcon = icon; }
    public void SetLeafIcon(javax.swing.Icon icon) { leafIcon = icon; }
    public void SetOpenIcon(javax.swing.Icon icon) { openIcon = icon; }
    public void SetToolTipText(String text) { toolTip = text; }
}
