// The client's own class LMutableTreeNode, as far as the terminal's scripts use it.
package SJT;

public class LMutableTreeNode extends javax.swing.tree.DefaultMutableTreeNode {
    public LMutableTreeNode() {}

    public LMutableTreeNode(Object userObject, boolean allowsChildren) {
        super(userObject, allowsChildren);
    }

    public void SetClosedIcon(javax.swing.Icon icon) {}
    public void SetLeafIcon(javax.swing.Icon icon) {}
    public void SetOpenIcon(javax.swing.Icon icon) {}
    public void SetToolTipText(String text) {}
}
